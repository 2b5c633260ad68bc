/// The ends of a run other than its normal end: the four reports on the error stream, the
/// program's own stops after a read-error report or a capacity refusal, and the silent end. They
/// are raised here as a RunEnd and handled once, in main.
#pragma once

#include <string>
#include <string_view>

namespace gridharvest {

/// The process's exit statuses.
enum class ExitStatus : int {
  Normal = 0,     // the closing pause was answered, or the silent end
  Stopped = 1,    // the program stopped after its own read-error report or capacity refusal
  Reported = 255  // a report on the error stream ended the run
};

/// What a report that ends the run is about.
enum class ReportKind {
  SystemError,        // the operating system refused or failed a file operation
  UnreadableConsole,  // a value typed at the console is unreadable input
  UnreadableRecord,   // a value in a line of a file is unreadable input
  PastEndOfFile,      // a read needs a line after the last one, or the console input ended
};

/// The operation that failed, for the third line of a report. Allocate: the system refused
/// memory, which concerns no file.
enum class Operation { Open, Read, Write, Close, Allocate };

/// Thrown to end the run; caught in main, which closes every file and returns exitStatus.
struct RunEnd {
  ExitStatus exitStatus;
  bool hasReport;  // false for a stop the program has already explained, or the silent end
  ReportKind kind;
  int systemError;  // errno value for ReportKind::SystemError
  Operation operation;
  std::string subject;  // the file name; empty for the console, and for a file named ''
  bool aboutConsole;    // the report is about the console, not a file
};

/// Ends the run with the report for an unchecked file operation that failed with `errorNumber`;
/// an empty `fileName` names the console (no file is ever open under an empty name).
[[noreturn]] void raiseSystemError(int errorNumber, Operation operation, std::string_view fileName);

/// Ends the run with the report for a file `fileName` that could not be opened. The console is
/// never opened, so the report names a file even when `fileName` is empty.
[[noreturn]] void raiseOpenError(int errorNumber, std::string_view fileName);

/// Ends the run with a report of `kind`; an empty `fileName` names the console.
[[noreturn]] void raiseReport(ReportKind kind, Operation operation, std::string_view fileName);

/// Ends the run without a report, after the program has written its own explanation.
[[noreturn]] void stopRun();

/// The report for memory the system refused (std::bad_alloc anywhere in the run), made by main:
/// a system error of ENOMEM while allocating memory, exit status 255.
RunEnd memoryExhausted();

/// The three "? " lines of a report, each ending with a line feed.
std::string reportText(const RunEnd& end);

}  // namespace gridharvest
