/*
 * Common ground of command-line programs: it runs a program's body, turns what the body throws
 * into one message on standard error and an exit status, and reads arguments. A refusal raised at
 * any depth is thrown as an exception and caught in runCompanion, so the code between needs no
 * error returns. CommandLine is a cursor over the arguments: its matching methods consume what
 * they recognise and otherwise leave the cursor alone, so a caller can try them in turn. Once "--"
 * has been consumed, only word still matches.
 */
#include "companion/companion.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest::companion {

namespace {

// One write may take only part of the text, so the loop drops what was written and goes on; a call
// interrupted by a signal is repeated.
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
  // An empty subject stands for a standard stream: input when the operation was a read, output for
  // every other operation.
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
  return file;
}

}  // namespace

void refuse(std::string message, int exitStatus) { throw Refusal{std::move(message), exitStatus}; }

// Without an exception the body's own result is the exit status. A Refusal brings its own status,
// while a RunEnd or exhausted memory gives EXIT_REFUSED.
int runCompanion(std::string_view program, const std::function<int()>& body) {
  std::string message;
  int status = EXIT_REFUSED;
  try {
    return body();
  } catch (const Refusal& refusal) {
    message = refusal.message;
    status = refusal.exitStatus;
  } catch (const RunEnd& end) {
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

std::string quoted(std::string_view text) {
  std::string result = "'";
  // Control characters become blanks, which keeps a quoted name on one line. Without the cast,
  // bytes from 128 up would be negative where char is signed and would be blanked too.
  for (char c : text) result += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
  return result + "'";
}

std::string integerText(int64_t value) {
  // The longest int64_t takes 20 characters, a sign and 19 digits, so the conversion cannot run
  // out of room and its error can be ignored.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  return std::string(digits, end);
}

// True means the request has been met and no work is left to do.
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

std::string counted(int64_t count, std::string_view noun) {
  return integerText(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

CommandLine::CommandLine(std::span<const char* const> arguments, std::string_view usage)
    : usage_(usage) {
  for (const char* argument : arguments) arguments_.emplace_back(argument);
}

bool CommandLine::flag(std::string_view name) {
  if (done() || optionsEnded_ || peek() != name) return false;
  ++next_;
  return true;
}

Asked CommandLine::helpOrVersion() {
  if (flag("--help") || flag("-h")) return Asked::Help;
  if (flag("--version")) return Asked::Version;
  return Asked::Work;
}

// `own` must consume whatever it accepts, since the loop ends only when the arguments run out,
// help or version is asked for, or a refusal is thrown.
Asked CommandLine::readAll(bool& force, const std::function<bool()>& own) {
  while (!done()) {
    if (const Asked asked = helpOrVersion(); asked != Asked::Work) return asked;
    if (flag("--force")) {
      force = true;
    } else if (!own()) {
      refuseNext();
    }
  }
  return Asked::Work;
}

// Takes "--out=x" as well as "--out x", but splits at "=" only for names beginning with "--". With
// the name "--out", "--output=3" does not match, because the character after the name is "p";
// "--out=" gives an empty value.
bool CommandLine::option(std::string_view name, std::string& value) {
  if (done() || optionsEnded_) return false;
  const std::string_view argument = peek();
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=' &&
      name.starts_with("--")) {
    value = std::string(argument.substr(name.size() + 1));
    ++next_;
    return true;
  }
  if (argument != name) return false;
  // The following argument is taken as the value even if it begins with "-".
  if (next_ + 1 >= arguments_.size()) refuseUsage(std::string(name) + " needs a value");
  value = std::string(arguments_[next_ + 1]);
  next_ += 2;
  return true;
}

bool CommandLine::endOfOptions() {
  // A second "--" is not consumed here and comes back from word as an ordinary argument.
  if (optionsEnded_ || !flag("--")) return false;
  optionsEnded_ = true;
  return true;
}

bool CommandLine::word(std::string& value) {
  if (done()) return false;
  const std::string_view argument = peek();
  if (optionsEnded_) {
    value = std::string(argument);
    ++next_;
    return true;
  }
  // Lets negative numbers pass as words: "-12" and "-.5" are taken, "-x" is left for the option
  // methods. A lone "-" is a word too.
  const bool number =
      argument.size() > 1 && argument[0] == '-' &&
      (std::isdigit(static_cast<unsigned char>(argument[1])) != 0 || argument[1] == '.');
  if (argument.starts_with("-") && argument != "-" && !number) return false;
  value = std::string(argument);
  ++next_;
  return true;
}

void CommandLine::refuseNext() const {
  const std::string_view argument = peek();
  refuseUsage((argument.starts_with("-") ? "unknown option " : "unexpected argument ") +
              quoted(argument));
}

void CommandLine::refuseUsage(const std::string& message) const {
  refuse(message + "\n" + usage_, EXIT_USAGE);
}

namespace {

// Reads the whole of `text`, an optional "+" first, with from_chars.
template <typename Number>
bool readWhole(std::string_view text, Number& value) {
  // from_chars accepts no leading plus sign.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Requiring the parse to stop at the end rejects "12km", although `value` then already holds 12,
  // so callers must test the result first.
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

bool readNumber(std::string_view text, double& value) {
  // from_chars also reads "inf" and "nan"; these are turned down here.
  return readWhole(text, value) && std::isfinite(value);
}

bool readInteger(std::string_view text, int64_t& value) { return readWhole(text, value); }

double numberOption(std::string_view option, std::string_view text, const CommandLine& line) {
  double value = 0;
  if (!readNumber(text, value)) {
    // Throws, so the return below is reached only with a number that was read.
    line.refuseUsage(std::string(option) + " takes a number, not " + quoted(text));
  }
  return value;
}

int64_t integerOption(std::string_view option, std::string_view text, int64_t least, int64_t most,
                      const CommandLine& line) {
  int64_t value = 0;
  if (!readInteger(text, value)) {
    line.refuseUsage(std::string(option) + " takes a whole number, not " + quoted(text));
  }
  // Both bounds are allowed values: with 1 and 12, 0 and 13 are refused.
  if (value < least || value > most) {
    line.refuseUsage(std::string(option) + " takes a number from " + integerText(least) + " to " +
                     integerText(most) + ", not " + quoted(text));
  }
  return value;
}

}  // namespace gridharvest::companion
