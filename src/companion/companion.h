/// What the companion programs share so that a user learns them once: how they stop with a
/// message and an exit status, how their command lines are read, and the small texts their
/// messages quote. The files they write are outputfile.h's, the run files they read runfiles.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gridharvest::companion {

/// Exit status of an input that was refused or an output that could not be written.
inline constexpr int EXIT_REFUSED = 1;
/// Exit status of a command line that cannot be understood.
inline constexpr int EXIT_USAGE = 2;

/// Thrown to stop a companion; whatever it was writing is removed before it reaches the run.
struct Refusal {
  std::string message;
  int exitStatus = EXIT_REFUSED;
};

/// Stops with `message` and exit status 1.
[[noreturn]] void refuse(std::string message, int exitStatus = EXIT_REFUSED);

/// Runs a companion's `body`: a Refusal, a report of the text record rules that escaped its
/// reader, or memory refused, becomes "PROGRAM: message" on the error stream and its exit
/// status. Returns body's status otherwise.
int runCompanion(std::string_view program, const std::function<int()>& body);

/// Writes all of `text` to the standard output (the help and version texts).
void writeStandardOutput(std::string_view text);

/// `text` in quotes, with control characters shown as blanks.
std::string quoted(std::string_view text);

/// A count and its noun, plural unless the count is 1: "1 cell", "3 cells".
std::string counted(int64_t count, std::string_view noun);

/// The decimal digits of `value`.
std::string integerText(int64_t value);

/// What a command line asks of a companion: its work, or only its help or its version.
enum class Asked { Work, Help, Version };

/// Writes the answer to --help (`help`) or to --version (`program` and the project's version)
/// on the standard output. False when the work is asked for: nothing is written.
bool answered(Asked asked, std::string_view program, std::string_view help);

/// The arguments after the program name, read front to back: options (long, "--name VALUE" or
/// "--name=VALUE", and the short "-o FILE" / "-d FOLDER") and words. Every misuse is a usage
/// refusal (exit 2) naming the option and followed by the program's usage text.
class CommandLine {
 public:
  CommandLine(std::span<const char* const> arguments, std::string_view usage);

  /// True when every argument has been taken.
  bool done() const { return next_ >= arguments_.size(); }
  /// The argument to be taken next.
  std::string_view peek() const { return arguments_[next_]; }
  /// Takes the next argument when it is the option `name` without a value ("--force").
  bool flag(std::string_view name);
  /// Takes the next argument when it asks for the help ("--help", "-h") or the version
  /// ("--version"), which are answered in place of any work; Asked::Work otherwise.
  Asked helpOrVersion();
  /// Reads every argument that is left: the help or the version stop the reading (and are
  /// returned), --force sets `force`, and any other argument is offered to `own`, which takes
  /// it and returns true, or returns false to have it refused as unknown.
  Asked readAll(bool& force, const std::function<bool()>& own);
  /// Takes the next argument when it is the option `name` with a value: the argument after it,
  /// or what follows "=". A missing value is a usage refusal.
  bool option(std::string_view name, std::string& value);
  /// Takes the next argument as a word: anything not starting with "-" ("-" alone and negative
  /// numbers are words), and after endOfOptions() any argument.
  bool word(std::string& value);
  /// Takes the next argument when it is "--": every argument after it is a word, so that a file
  /// name may start with "-".
  bool endOfOptions();
  /// Refuses the next argument as unknown.
  [[noreturn]] void refuseNext() const;
  /// Refuses the command line with `message`, naming nothing further.
  [[noreturn]] void refuseUsage(const std::string& message) const;

 private:
  std::vector<std::string_view> arguments_;
  std::size_t next_ = 0;
  std::string usage_;
  bool optionsEnded_ = false;
};

/// Reads the whole of `text` as a finite number, with an optional sign; false when it is none.
bool readNumber(std::string_view text, double& value);
/// Reads the whole of `text` as an integer, with an optional sign; false when it is none.
bool readInteger(std::string_view text, int64_t& value);

/// `text` as a whole finite number, or a usage refusal naming `option`.
double numberOption(std::string_view option, std::string_view text, const CommandLine& line);
/// `text` as a whole integer from `least` to `most`, or a usage refusal naming `option`.
int64_t integerOption(std::string_view option, std::string_view text, int64_t least, int64_t most,
                      const CommandLine& line);

}  // namespace gridharvest::companion
