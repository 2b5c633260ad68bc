/*
 * Runs the command-line side of a companion program: it takes the arguments apart, turns their
 * texts into checked values, and reports a failure as one message and an exit status. `readAll`
 * walks the arguments through a shared cursor, `next_`, offering each to the shared options first
 * and then to the program's own callback, which uses `flag`, `option`, `word` and the like. Those
 * return false without moving the cursor when the argument isn't theirs. A bad value or argument
 * goes through `refuseUsage` to `refuse`, which throws. `runCompanion` wraps the program's body,
 * catches that exception, and writes the message to standard error.
 */
#include "companion/companion.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "companion/outputfile.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest::companion {

namespace {

// A write may take just part of the text, so the loop drops what was written and goes on with the
// rest. A signal that interrupts the call leads to another try; on other errors the loop stops and
// the caller isn't told.
void writeAllTo(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// What a report of the text record rules says, for a file that a companion reads.
std::string reportMessage(const RunEnd& end) {
  // A report without a subject concerns a standard stream: a failed read means the input, another
  // operation the output.
  const std::string file = !end.subject.empty()               ? quoted(end.subject)
                           : end.operation == Operation::Read ? std::string("the standard input")
                                                              : std::string("the standard output");
  switch (end.kind) {
    case ReportKind::SystemError:
      return "cannot " +
             std::string(end.operation == Operation::Open    ? "open "
                         : end.operation == Operation::Write ? "write "
                         : end.operation == Operation::Close ? "close "
                                                             : "read ") +
             file + ": " + std::strerror(end.systemError);
    case ReportKind::UnreadableRecord:
    case ReportKind::UnreadableConsole:
      return file + ": a line that cannot be read";
    case ReportKind::PastEndOfFile:
      return file + ": the file ends early";
  }
  // Reached for a kind that has no case above; the message is then the file alone.
  return file;
}

}  // namespace

// Throws instead of exiting, so destructors on the way up to `runCompanion` still run.
void refuse(std::string message, int exitStatus) { throw Refusal{std::move(message), exitStatus}; }

// Returns the body's own status when nothing is thrown. A `Refusal` brings its own status, while a
// `RunEnd` or exhausted memory leaves the `EXIT_REFUSED` set at the start. Exceptions of other
// types pass through.
int runCompanion(std::string_view program, const std::function<int()>& body) {
  std::string message;
  int status = EXIT_REFUSED;
  try {
    removeOutputsOnInterrupt();
    return body();
  } catch (const Refusal& refusal) {
    message = refusal.message;
    status = refusal.exitStatus;
  } catch (const RunEnd& end) {
    // Failed allocation is sorted out here because `reportMessage` has no wording for it and would
    // call it a failed read.
    message = end.kind == ReportKind::SystemError && end.operation == Operation::Allocate
                  ? "out of memory"
                  : reportMessage(end);
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  }
  writeAllTo(STDERR_FILENO, std::string(program) + ": " + message + "\n");
  return status;
}

void writeStandardOutput(std::string_view text) { writeAllTo(STDOUT_FILENO, text); }

// Goes to standard error, so it doesn't mix with results written by `writeStandardOutput`.
void note(std::string_view program, std::string_view message) {
  writeAllTo(STDERR_FILENO, std::string(program) + ": " + std::string(message) + "\n");
}

// Control characters, line ends among them, become spaces, so a quoted name can't break a message
// over lines. The cast matters where char is signed: bytes of UTF-8 letters would be negative
// there, compare below the space and be blanked too.
std::string quoted(std::string_view text) {
  std::string result = "'";
  for (char c : text) result += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
  return result + "'";
}

std::string integerText(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion can't run out
  // of room.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  return std::string(digits, end);
}

// Takes the result of `readAll`. True means the request has been met and the program has nothing
// more to do; false means its real work is still ahead.
bool answered(Asked asked, std::string_view program, std::string_view help) {
  switch (asked) {
    case Asked::Help:
      writeStandardOutput(help);
      return true;
    case Asked::Version:
      writeStandardOutput(std::string(program) + " " GRIDHARVEST_VERSION "\n");
      return true;
    case Asked::Work:
      break;
  }
  return false;
}

// Only exactly 1 goes without the "s": "1 year", but "0 years" and "2 years".
std::string counted(int64_t count, std::string_view noun) {
  return integerText(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

CommandLine::CommandLine(std::span<const char* const> arguments, std::string_view usage,
                         unsigned takes)
    : usage_(usage), takes_(takes) {
  for (const char* argument : arguments) arguments_.emplace_back(argument);
}

// Takes one argument, with its value if it has one, when it is an option that programs share. An
// option missing from `takes_` is left alone, so the program's callback may claim it; otherwise it
// ends as unknown.
bool CommandLine::sharedOption() {
  if (done() || optionsEnded_) return false;
  const std::string_view argument = peek();
  if (argument == "-h" || argument == "--help" || argument == "--version") {
    shared_.asked = argument == "--version" ? Asked::Version : Asked::Help;
    ++next_;
    return true;
  }
  if ((takes_ & TAKES_DIR) != 0 && option("-d", "--dir", shared_.folder)) return true;
  if ((takes_ & TAKES_OUTPUT) != 0 && option("-o", "--output", shared_.output)) {
    shared_.outputGiven = true;
    return true;
  }
  if ((takes_ & TAKES_FORCE) != 0 && flag("--force")) {
    shared_.force = true;
    return true;
  }
  return false;
}

// Stops at the first request for help or the version, leaving later arguments unread and
// unchecked, though a mistake before it is still refused. `own` must move the cursor whenever it
// returns true, or the loop would never end.
Asked CommandLine::readAll(const std::function<bool()>& own) {
  while (!done() && shared_.asked == Asked::Work) {
    if (!sharedOption() && !own()) refuseNext();
  }
  return shared_.asked;
}

// Matches the whole argument, so "--force=1" isn't taken as "--force".
bool CommandLine::flag(std::string_view name) {
  if (done() || optionsEnded_ || peek() != name) return false;
  refuseRepeated(name, name);
  ++next_;
  return true;
}

bool CommandLine::option(std::string_view shortName, std::string_view longName,
                         std::string& value) {
  return takeValue(shortName, longName, value, false);
}

// The empty short name tells `takeValue` that there is none to compare with.
bool CommandLine::repeatedOption(std::string_view longName, std::string& value) {
  return takeValue({}, longName, value, true);
}

// Accepts "--output=x", "--output x" and "-o x". The separate value is taken whatever it looks
// like, so "-o --force" gives the value "--force". `value` is written only on success.
bool CommandLine::takeValue(std::string_view shortName, std::string_view longName,
                            std::string& value, bool repeats) {
  if (done() || optionsEnded_) return false;
  const std::string_view argument = peek();
  // Only a long name takes its value after "=": "-t=3" would read as the value "=3".
  if (argument.size() > longName.size() && argument.starts_with(longName) &&
      argument[longName.size()] == '=') {
    // The long name is passed as the typed text as well, which keeps the value after "=" out of
    // the message. The test for "=" right after the name also stops "--directory=x" from matching
    // "--dir".
    if (!repeats) refuseRepeated(longName, longName);
    value = std::string(argument.substr(longName.size() + 1));
    ++next_;
    return true;
  }
  if (argument != longName && (shortName.empty() || argument != shortName)) return false;
  if (!repeats) refuseRepeated(longName, argument);
  if (next_ + 1 >= arguments_.size()) refuseUsage(std::string(argument) + " needs a value");
  value = std::string(arguments_[next_ + 1]);
  next_ += 2;
  return true;
}

// Options are remembered by their long name, so "-o a --output=b" counts as a repeat; `typed` is
// there just for the message.
void CommandLine::refuseRepeated(std::string_view longName, std::string_view typed) {
  if (std::find(given_.begin(), given_.end(), longName) != given_.end()) {
    refuseUsage("option " + quoted(typed) + " given twice");
  }
  given_.emplace_back(longName);
}

// Once "--" has been taken, a second one is an ordinary word, which `word` accepts.
bool CommandLine::endOfOptions() {
  if (optionsEnded_ || done() || peek() != "--") return false;
  ++next_;
  optionsEnded_ = true;
  return true;
}

// Before "--", an argument with a leading minus is a word only if it is "-" alone or looks like a
// negative number: "-5" and "-.5" pass, "-x" does not. After "--", everything is a word.
bool CommandLine::word(std::string& value) {
  if (done()) return false;
  const std::string_view argument = peek();
  if (optionsEnded_) {
    value = std::string(argument);
    ++next_;
    return true;
  }
  const bool number =
      argument.size() > 1 && argument[0] == '-' &&
      (std::isdigit(static_cast<unsigned char>(argument[1])) != 0 || argument[1] == '.');
  if (argument.starts_with("-") && argument != "-" && !number) return false;
  value = std::string(argument);
  ++next_;
  return true;
}

// Needs an argument still to be read, which the loop in `readAll` ensures.
void CommandLine::refuseNext() const {
  const std::string_view argument = peek();
  refuseUsage((argument.starts_with("-") ? "unknown option " : "unexpected argument ") +
              quoted(argument));
}

// Throws and so doesn't return; the switches below rely on this where a case has no break.
void CommandLine::refuseUsage(const std::string& message) const {
  refuse(message + "\n" + usage_, EXIT_USAGE);
}

namespace {

// Reads the whole of `text`, an optional "+" first, with from_chars.
template <typename Number>
bool readWhole(std::string_view text, Number& value) {
  // from_chars accepts a minus sign but no plus sign, so the plus is removed first. A "+" alone
  // leaves an empty text, which is refused.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Stopping short of the end means trailing text, as in "12x". `value` may have been changed by
  // then, so it counts only when the result is true.
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

bool readNumber(std::string_view text, double& value) {
  // from_chars also reads "inf" and "nan", which the finite test turns away.
  return readWhole(text, value) && std::isfinite(value);
}

bool readInteger(std::string_view text, int64_t& value) { return readWhole(text, value); }

double numberOption(std::string_view option, std::string_view text, const CommandLine& line) {
  double value = 0;
  if (!readNumber(text, value)) {
    line.refuseUsage(std::string(option) + " takes a number, not " + quoted(text));
  }
  return value;
}

// Both bounds are allowed values. "3.0" is refused as no whole number, because reading stops at
// the point; so is a number too large for 64 bits.
int64_t integerOption(std::string_view option, std::string_view text, int64_t least, int64_t most,
                      const CommandLine& line) {
  int64_t value = 0;
  if (!readInteger(text, value)) {
    line.refuseUsage(std::string(option) + " takes a whole number, not " + quoted(text));
  }
  if (value < least || value > most) {
    line.refuseUsage(std::string(option) + " takes a number from " + integerText(least) + " to " +
                     integerText(most) + ", not " + quoted(text));
  }
  return value;
}

namespace {

// The number of years one list may name in all: more than any table holds, few enough that a
// list like "1/999999999" is refused before it fills the memory.
constexpr int64_t MOST_LISTED_YEARS = 10'000'000;

// Reads a year (an optional minus sign and 1 to 9 digits) from the front of `text`.
bool readYear(std::string_view& text, int32_t& year) {
  std::size_t length = text.starts_with('-') ? 1 : 0;
  std::size_t digits = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length, ++digits;
  // Nine digits give at most 999999999, which fits 32 bits, so longer numbers are turned away
  // before conversion. On failure `text` is left as it was.
  if (digits == 0 || digits > 9) return false;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + length, year);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return true;
}

// Reads `item` as FIRST/LAST, or as a year alone when `yearAlone`. Two years joined by one of
// `oldSeparators` are the old form of a range; `written` is then the item as it is written now.
YearsFault readRange(std::string_view item, bool yearAlone, std::string_view oldSeparators,
                     YearRange& range, std::string& written) {
  std::string_view rest = item;
  int32_t first = 0;
  int32_t last = 0;
  if (!readYear(rest, first)) return YearsFault::NotYears;
  if (rest.empty()) {
    range = {first, first};
    return yearAlone ? YearsFault::None : YearsFault::NotYears;
  }
  // Length of the first year as typed. With "-50-20" it is 3, so the rewritten form becomes
  // "-50/20".
  const std::size_t cut = item.size() - rest.size();
  const char separator = rest[0];
  rest.remove_prefix(1);
  const bool known = separator == '/' || oldSeparators.find(separator) != std::string_view::npos;
  if (!known || !readYear(rest, last) || !rest.empty()) return YearsFault::NotYears;
  // Tested before the order of the years, so "2000-1900" is reported for its old form and not as
  // reversed.
  if (separator != '/') {
    written = std::string(item.substr(0, cut)) + "/" + std::string(item.substr(cut + 1));
    return YearsFault::OldRange;
  }
  if (first > last) return YearsFault::Reversed;
  range = {first, last};
  return YearsFault::None;
}

}  // namespace

// Reads years and ranges separated by commas into a sorted list without duplicates:
// "1990/1992,1991,1985" gives 1985, 1990, 1991, 1992. The first fault ends the reading and empties
// the list. An empty item is a fault, so an empty text or a trailing comma is refused.
YearList readYearList(std::string_view text) {
  YearList list;
  int64_t named = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    YearRange range;
    list.fault = readRange(item, true, "-", range, list.written);
    if (list.fault != YearsFault::None) {
      list.item = item;
      list.years.clear();
      return list;
    }
    // Counted before the range is expanded, so a huge range costs no memory. Duplicates count too:
    // the example "1990/1992,1991" names four years, though three remain.
    named += range.last - range.first + 1;
    if (named > MOST_LISTED_YEARS) {
      list.fault = YearsFault::OutOfBounds;
      list.item = text;
      list.years.clear();
      return list;
    }
    for (int64_t year = range.first; year <= range.last; ++year) {
      list.years.push_back(static_cast<int32_t>(year));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // `unique` drops only equal neighbours, so the sort has to come first.
  std::sort(list.years.begin(), list.years.end());
  list.years.erase(std::unique(list.years.begin(), list.years.end()), list.years.end());
  return list;
}

std::vector<int32_t> yearListOption(std::string_view what, std::string_view text,
                                    const CommandLine& line) {
  YearList list = readYearList(text);
  const std::string where = quoted(list.item) + " in " + std::string(what) + ": ";
  switch (list.fault) {
    case YearsFault::None:
      break;
    case YearsFault::NotYears:
      line.refuseUsage(where + "not a year or a range FIRST/LAST");
    case YearsFault::OldRange:
      line.refuseUsage(where + "a range is written FIRST/LAST: " + list.written);
    case YearsFault::Reversed:
      line.refuseUsage(where + "the first year comes after the last");
    case YearsFault::OutOfBounds:
      line.refuseUsage(std::string(what) + " names more than " + integerText(MOST_LISTED_YEARS) +
                       " years: " + quoted(text));
  }
  // Returning a member would copy it; the move hands over the list's storage.
  return std::move(list.years);
}

YearRange yearRangeOption(std::string_view option, std::string_view text, int64_t least,
                          int64_t most, const CommandLine& line) {
  YearRange range;
  std::string written;
  const std::string named = std::string(option) + " " + quoted(text) + ": ";
  // A comma can be an old separator here because this option takes a single range; in a list it
  // separates the items. A year alone is refused.
  switch (readRange(text, false, ",-", range, written)) {
    case YearsFault::None:
      break;
    case YearsFault::NotYears:
    case YearsFault::OutOfBounds:
      line.refuseUsage(std::string(option) + " takes FIRST/LAST, such as 1500/2000, not " +
                       quoted(text));
    case YearsFault::OldRange:
      line.refuseUsage(named + "a range is written FIRST/LAST: " + written);
    case YearsFault::Reversed:
      line.refuseUsage(named + "the first year comes after the last");
  }
  // The first year isn't after the last by now, so testing one end against each bound covers the
  // whole range.
  if (range.first < least || range.last > most) {
    line.refuseUsage(named + "the years run from " + integerText(least) + " to " +
                     integerText(most));
  }
  return range;
}

NumberRange numberRangeOption(std::string_view option, std::string_view text,
                              const CommandLine& line) {
  NumberRange range;
  const std::string named = std::string(option) + " " + quoted(text) + ": ";
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    // Looks for the old form, such as "-6,6", only to suggest "-6/6" in the message. If either
    // side isn't a number, the general refusal below applies.
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos && readNumber(text.substr(0, comma), range.low) &&
        readNumber(text.substr(comma + 1), range.high)) {
      line.refuseUsage(named +
                       "a range is written FIRST/LAST: " + std::string(text.substr(0, comma)) +
                       "/" + std::string(text.substr(comma + 1)));
    }
  }
  // The split is at the first slash; a second one stays in the upper part, which then fails to
  // read as a number.
  if (slash == std::string_view::npos || !readNumber(text.substr(0, slash), range.low) ||
      !readNumber(text.substr(slash + 1), range.high)) {
    line.refuseUsage(std::string(option) + " takes LOW/HIGH, such as -6/6, not " + quoted(text));
  }
  // Equal ends are refused here, whereas a range of years may begin and end in the same year.
  if (!(range.low < range.high)) line.refuseUsage(named + "LOW must be below HIGH");
  return range;
}

}  // namespace gridharvest::companion
