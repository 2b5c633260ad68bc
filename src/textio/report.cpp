#include "textio/report.h"

#include <cstring>

namespace gridharvest {

void raiseSystemError(int errorNumber, Operation operation, std::string_view fileName) {
  throw RunEnd{255, true, ReportKind::SystemError, errorNumber, operation, std::string(fileName)};
}

void raiseReport(ReportKind kind, Operation operation, std::string_view fileName) {
  throw RunEnd{255, true, kind, 0, operation, std::string(fileName)};
}

void stopRun(int exitStatus) {
  throw RunEnd{exitStatus, false, ReportKind::SystemError, 0, Operation::Read, {}};
}

namespace {

const char* reasonText(const RunEnd& end) {
  switch (end.kind) {
    case ReportKind::SystemError:
      return std::strerror(end.systemError);
    case ReportKind::UnreadableConsole:
    case ReportKind::UnreadableRecord:
      return "Illegal character in numeric input";
    case ReportKind::PastEndOfFile:
      return "Attempt to read past end of file";
  }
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
  }
  return "";
}

}  // namespace

std::string reportText(const RunEnd& end) {
  std::string text = end.kind == ReportKind::SystemError ? "? System Error:\n"
                                                         : "? Run-time input/output error:\n";
  text += "? ";
  text += reasonText(end);
  text += "\n? while ";
  text += operationText(end.operation);
  if (end.subject.empty()) {
    text += end.operation == Operation::Write ? " to the console\n" : " from the console\n";
  } else {
    text += " file '" + end.subject + "'\n";
  }
  return text;
}

}  // namespace gridharvest
