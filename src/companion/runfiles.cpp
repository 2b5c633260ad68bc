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

void refuseTooLarge(const std::string& path, ExtractTableRefusal refusal) {
  refuse(quoted(path) + " holds more than " + integerText(TABLE_CAPACITY) + " " +
         std::string(refusedCount(refusal)) + ", more than a run writes");
}

// A table cut short holds fewer rows than its first line announces; what it lacks would go
// missing from every result made of it without a word.
void refuseCutShort(const std::string& path, int64_t lines, int32_t rows, int32_t announced) {
  refuse(quoted(path) + " ends early, after " + counted(lines, "line") + ": " +
         counted(rows, "row") + " of the " + integerText(announced) + " its line 1 announces");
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
  if (refusal != ExtractTableRefusal::None) refuseTooLarge(path_, refusal);
  if (table_.rowCount < table_.announcedRows) {
    refuseCutShort(path_, input.lineNumber(), table_.rowCount, table_.announcedRows);
  }
}

RunTableRows::RunTableRows(const std::string& folder)
    : path_(runFilePath(folder, EXTRACT_TABLE_NAME)), input_(openRunFile(path_)) {
  readNamingTheLine(
      input_, path_, [&] { rows_.emplace(input_); }, tableFault);
  if (rows_->refusal() != ExtractTableRefusal::None) refuseTooLarge(path_, rows_->refusal());
}

void RunTableRows::read(int32_t batchRows, int threads, const ExtractTableRows::BatchStep& make,
                        const ExtractTableRows::BatchStep& deliver) {
  if (!fresh_) {
    // Read again from the start: the counts and years once more, which must not have changed.
    const int32_t rows = rows_->announcedRows();
    const std::vector<int32_t> years = rows_->years();
    input_.rewind();
    rows_.reset();
    readNamingTheLine(
        input_, path_, [&] { rows_.emplace(input_); }, tableFault);
    if (rows_->refusal() != ExtractTableRefusal::None || rows_->announcedRows() != rows ||
        rows_->years() != years) {
      refuse(quoted(path_) + " changed while it was read");
    }
  }
  fresh_ = false;
  readNamingTheLine(
      input_, path_, [&] { rows_->read(batchRows, threads, make, deliver); }, tableFault);
  if (rows_->rowCount() < rows_->announcedRows()) {
    refuseCutShort(path_, input_.lineNumber(), rows_->rowCount(), rows_->announcedRows());
  }
}

RegionalAverage readRunAverage(const std::string& folder) {
  const std::string path = runFilePath(folder, REGIONAL_AVERAGE_NAME);
  TextInput input = openRunFile(path);
  return readNamingTheLine(
      input, path, [&] { return readRegionalAverage(input); }, averageFault);
}

}  // namespace gridharvest::companion
