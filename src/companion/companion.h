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

/// Writes "PROGRAM: message" on the error stream: a finding of the work beside its output.
void note(std::string_view program, std::string_view message);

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

/// The shared options besides -h/--help and --version, which every companion takes. A companion
/// declares the ones it takes by or-ing these, as a GMT module names its common options.
enum SharedOption : unsigned {
  TAKES_DIR = 1u << 0,     // -d DIR, --dir DIR: the run's folder
  TAKES_OUTPUT = 1u << 1,  // -o FILE, --output FILE: the output
  TAKES_FORCE = 1u << 2,   // --force: replace an existing output
};

/// What the shared options of a command line asked for.
struct SharedValues {
  Asked asked = Asked::Work;
  std::string folder;  // empty: the current folder
  bool outputGiven = false;
  std::string output;
  bool force = false;
};

/// The arguments after the program name, read front to back: the shared options the program
/// declared, its own options (short "-t VALUE", long "--below VALUE" or "--below=VALUE") and
/// words. Every misuse is a usage refusal (exit 2) naming the option and followed by the
/// program's usage text; an option given twice is refused unless it is declared to repeat.
class CommandLine {
 public:
  CommandLine(std::span<const char* const> arguments, std::string_view usage, unsigned takes = 0);

  /// True when every argument has been taken.
  bool done() const { return next_ >= arguments_.size(); }
  /// The argument to be taken next.
  std::string_view peek() const { return arguments_[next_]; }
  /// What the shared options taken so far asked for.
  const SharedValues& shared() const { return shared_; }
  /// Takes the next argument when it is -h, --help, --version or a shared option declared.
  bool sharedOption();
  /// Reads every argument that is left: the help or the version stop the reading (and are
  /// returned), the shared options declared are taken, and any other argument is offered to
  /// `own`, which takes it and returns true, or returns false to have it refused as unknown.
  Asked readAll(const std::function<bool()>& own);
  /// Takes the next argument when it is the option `name` without a value ("--weighted").
  bool flag(std::string_view name);
  /// Takes the next argument when it is the option `shortName` or `longName` with a value: the
  /// argument after it, or what follows "=" after the long name. A missing value is a usage
  /// refusal. `shortName` may be empty.
  bool option(std::string_view shortName, std::string_view longName, std::string& value);
  /// The option `longName` alone, with no short name.
  bool option(std::string_view longName, std::string& value) { return option({}, longName, value); }
  /// As option(), for an option meant to be given several times ("--select").
  bool repeatedOption(std::string_view longName, std::string& value);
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
  bool takeValue(std::string_view shortName, std::string_view longName, std::string& value,
                 bool repeats);
  // Refuses `typed` when the option known as `longName` was taken before.
  void refuseRepeated(std::string_view longName, std::string_view typed);

  std::vector<std::string_view> arguments_;
  std::size_t next_ = 0;
  std::string usage_;
  unsigned takes_ = 0;
  SharedValues shared_;
  std::vector<std::string_view> given_;  // the long names of the options taken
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

// Ranges and lists of years, as every companion and script writes them.
//
// A year is an optional "-" and 1 to 9 digits. A range is FIRST/LAST, both included, FIRST not
// after LAST. A list is items separated by commas, each a year or a range; a year named twice,
// or in two overlapping ranges, counts once. A range of numbers (a colour range) is LOW/HIGH of
// two finite numbers, LOW below HIGH.
//   LEGAL:   1500/2000   -50/-10   1950/1950   1934,1950/1956,1988   -50,-10/-5   -6/6   0.5/2e1
//   ILLEGAL: 1500,2000 and 1500-2000 as a range (the old forms: refused giving 1500/2000),
//            1950-1956 in a list (the old form: refused giving 1950/1956), 2000/1500 (reversed),
//            1500/ and /2000 (a year missing), 19x0, 1e3/2000 (a year is digits), 6/-6 as
//            LOW/HIGH, 1/2/3.

/// An inclusive range of years.
struct YearRange {
  int64_t first = 0;
  int64_t last = 0;
};

/// Why a list of years or a range cannot be read.
enum class YearsFault {
  None,
  NotYears,     // an item that is neither a year nor FIRST/LAST
  OldRange,     // a range written FIRST-LAST (or FIRST,LAST where one range is asked for)
  Reversed,     // a range whose first year comes after its last
  OutOfBounds,  // a year outside the years allowed, or a list naming too many years
};

/// The reading of a list of years: the years, ascending, each once, or the first fault met.
struct YearList {
  std::vector<int32_t> years;
  YearsFault fault = YearsFault::None;
  std::string item;     // the item at fault
  std::string written;  // for OldRange: the item as a range is written now
};

/// Reads `text` as a list of years.
YearList readYearList(std::string_view text);
/// `text` as a list of years, or a usage refusal naming `what` ("YEARS", "--against").
std::vector<int32_t> yearListOption(std::string_view what, std::string_view text,
                                    const CommandLine& line);
/// `text` as one range of years from `least` to `most`, or a usage refusal naming `option`.
YearRange yearRangeOption(std::string_view option, std::string_view text, int64_t least,
                          int64_t most, const CommandLine& line);

/// A range of numbers LOW/HIGH.
struct NumberRange {
  double low = 0;
  double high = 0;
};
/// `text` as a range of numbers LOW/HIGH, or a usage refusal naming `option`.
NumberRange numberRangeOption(std::string_view option, std::string_view text,
                              const CommandLine& line);

}  // namespace gridharvest::companion
