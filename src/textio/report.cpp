/*
 * Builds the RunEnd values that stop a run early and words the report for one. The raise functions
 * pass through one helper that throws, stopRun throws a RunEnd with no report, and memoryExhausted
 * returns its value for the caller to use. reportText later reads the same fields back to choose
 * each line.
 */
#include "textio/report.h"

#include <cerrno>
#include <cstring>

namespace gridharvest {

namespace {

[[noreturn]] void raiseReportAbout(ReportKind kind, int errorNumber, Operation operation,
                                   std::string_view fileName, bool aboutConsole) {
  throw RunEnd{.exitStatus = ExitStatus::Reported,
               .hasReport = true,
               .kind = kind,
               .systemError = errorNumber,
               .operation = operation,
               .subject = std::string(fileName),
               .aboutConsole = aboutConsole};
}

}  // namespace

void raiseSystemError(int errorNumber, Operation operation, std::string_view fileName) {
  raiseReportAbout(ReportKind::SystemError, errorNumber, operation, fileName, fileName.empty());
}

// Passing false for the console keeps an empty name a file: the last line then reads "? while
// opening file ''".
void raiseOpenError(int errorNumber, std::string_view fileName) {
  raiseReportAbout(ReportKind::SystemError, errorNumber, Operation::Open, fileName, false);
}

void raiseReport(ReportKind kind, Operation operation, std::string_view fileName) {
  raiseReportAbout(kind, 0, operation, fileName, fileName.empty());
}

void stopRun() {
  throw RunEnd{.exitStatus = ExitStatus::Stopped,
               .hasReport = false,
               .kind = ReportKind::SystemError,
               .systemError = 0,
               .operation = Operation::Read,
               .subject = {},
               .aboutConsole = false};
}

RunEnd memoryExhausted() {
  return RunEnd{.exitStatus = ExitStatus::Reported,
                .hasReport = true,
                .kind = ReportKind::SystemError,
                .systemError = ENOMEM,
                .operation = Operation::Allocate,
                .subject = {},
                .aboutConsole = false};
}

namespace {

const char* reasonText(const RunEnd& end) {
  switch (end.kind) {
    case ReportKind::SystemError:
      // strerror may reuse its storage on a later call, so reportText copies the text into its
      // string at once.
      return std::strerror(end.systemError);
    case ReportKind::UnreadableConsole:
    case ReportKind::UnreadableRecord:
      return "Illegal character in numeric input";
    case ReportKind::PastEndOfFile:
      return "Attempt to read past end of file";
  }
  // With no default label a compiler can warn about an unhandled kind; only a value outside the
  // enumerators gets here.
  return "";
}

const char* operationText(Operation operation) {
  switch (operation) {
    case Operation::Open:
      return "opening";
    case Operation::Read:
      return "reading";
    case Operation::Write:
      return "writing";
    case Operation::Close:
      return "closing";
    case Operation::Allocate:
      return "allocating";
  }
  return "";
}

}  // namespace

// For PastEndOfFile, Read and subject a.txt, the lines are "? Run-time input/output error:", "?
// Attempt to read past end of file" and "? while reading file 'a.txt'".
std::string reportText(const RunEnd& end) {
  std::string text = end.kind == ReportKind::SystemError ? "? System Error:\n"
                                                         : "? Run-time input/output error:\n";
  text += "? ";
  text += reasonText(end);
  text += "\n? while ";
  text += operationText(end.operation);
  // Tested first because memoryExhausted leaves the subject empty and aboutConsole false, which
  // would otherwise print as a file named ''.
  if (end.operation == Operation::Allocate) {
    text += " memory\n";
  } else if (end.aboutConsole) {
    text += end.operation == Operation::Write ? " to the console\n" : " from the console\n";
  } else {
    text += " file '" + end.subject + "'\n";
  }
  return text;
}

}  // namespace gridharvest
