#include "companion/runfiles.h"

#include <cstring>

#include "companion/companion.h"
#include "textio/report.h"

namespace gridharvest::companion {

namespace {

// Reads with `read`, turning a report of the text rules into a refusal that names the line;
// `unreadable` says what is wrong with an unreadable line of the given number.
template <typename Read, typename Describe>
auto readNamingTheLine(TextInput& input, const std::string& path, Read read, Describe unreadable) {
  try {
    return read();
  } catch (const RunEnd& end) {
    if (end.kind == ReportKind::SystemError) throw;
    const int64_t line = input.lineNumber();
    if (end.kind == ReportKind::PastEndOfFile) {
      refuse(quoted(path) + " ends early, after " + counted(line, "line") +
             ": it is not the whole file a run writes");
    }
    refuse(quoted(path) + " line " + integerText(line) + ": " + unreadable(line));
  }
}

std::string tableFault(int64_t line) {
  return line <= 2 ? "columns 9 to 15 hold no count" : "an item that is not a number";
}

std::string averageFault(int64_t line) {
  return line <= 1 ? "the mean position is not two numbers"
                   : "not a year line (a year in 5 columns, a TAB, a mean in 10 columns)";
}

TextInput openRunFile(const std::string& path) {
  try {
    return TextInput::openFile(path);
  } catch (const RunEnd& end) {
    refuse("cannot open " + quoted(path) + ": " + std::strerror(end.systemError));
  }
}

}  // namespace

std::string runFilePath(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  return folder + (folder.ends_with('/') ? "" : "/") + std::string(name);
}

RunTable::RunTable(const std::string& folder)
    : path_(runFilePath(folder, EXTRACT_TABLE_NAME)), table_(storage_.table()) {
  TextInput input = openRunFile(path_);
  const ExtractTableRefusal refusal = readNamingTheLine(
      input, path_, [&] { return readExtractTable(input, table_); }, tableFault);
  if (refusal != ExtractTableRefusal::None) {
    refuse(quoted(path_) + " holds more than " + integerText(TABLE_CAPACITY) + " " +
           std::string(refusedCount(refusal)) + ", more than a run writes");
  }
  // The reader takes the rows of a table cut short as the table; a companion refuses it, as it
  // would otherwise show a part of the run as the whole.
  if (table_.rowCount < table_.announcedRows) {
    refuse(quoted(path_) + " ends after " + counted(table_.rowCount, "whole row") + " of the " +
           integerText(table_.announcedRows) +
           " its line 1 announces: it is not the whole table a run writes");
  }
}

RegionalAverage readRunAverage(const std::string& folder) {
  const std::string path = runFilePath(folder, REGIONAL_AVERAGE_NAME);
  TextInput input = openRunFile(path);
  return readNamingTheLine(
      input, path, [&] { return readRegionalAverage(input); }, averageFault);
}

}  // namespace gridharvest::companion
