/// The one way an import stops early: a refusal carrying the message for the user and the exit
/// status, raised anywhere below the run and reported once, by the run. Also the small texts that
/// messages quote numbers with, made by the text record writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gridharvest::atlasimport {

/// Exit status of a command line that cannot be understood.
inline constexpr int EXIT_USAGE = 2;
/// Exit status of an input that cannot be imported or an output that cannot be written.
inline constexpr int EXIT_REFUSED = 1;

/// Thrown to stop the import; nothing has been left behind when it reaches the run.
struct Refusal {
  std::string message;
  int exitStatus = EXIT_REFUSED;
};

/// Stops the import with `message`.
[[noreturn]] void refuse(std::string message, int exitStatus = EXIT_REFUSED);

/// The decimal digits of `value` (counts beyond the 32-bit range are shown as its largest value).
std::string countText(int64_t value);

/// A count and its noun, plural unless the count is 1: "1 cell", "3 cells".
std::string counted(int64_t count, std::string_view noun);

/// A real as the list-style rendering writes it ("35.7500", "1.234568E+07").
std::string realText(double value);

/// `text` in quotes, with control characters shown as blanks.
std::string quoted(std::string_view text);

}  // namespace gridharvest::atlasimport
