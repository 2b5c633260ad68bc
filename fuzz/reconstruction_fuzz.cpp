// The reconstruction record reader. The first bytes give the cell count (small in most inputs,
// up to the full 12000 in some), the rest is the file. The load must end as the record rules
// say: a missing header line with the report for reading past the end, an unreadable record
// with the read-error report naming its record, more than 12000 records with the capacity
// refusal; otherwise every record holds the year and values that a plain walk of its fields
// gives, bit for bit.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzing.h"
#include "series/reconstruction.h"
#include "textio/fixedread.h"
#include "textio/format.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

namespace {

// Values compared per record, from the first cell on, and the last cell always.
constexpr int CHECKED_CELLS = 64;
// Inputs whose lines times cells exceed this are left alone: they only make the fuzzing slow.
// The largest cell count still gets 16 lines.
constexpr std::size_t MAX_WORK = 200'000;

struct Record {
  int32_t year = 0;
  std::vector<float> values;
};

// A record read field by field with the general cursor: year in 5 columns, then 8-column fields
// with 3 implied decimals. False when a field is no number.
bool referenceRecord(std::string_view line, int cellCount, Record& record) {
  FieldCursor fields(line);
  if (parseIntegerField(fields.take(YEAR_WIDTH), record.year) != FieldStatus::Ok) return false;
  record.values.assign(static_cast<std::size_t>(cellCount), 0.0f);
  for (float& value : record.values) {
    if (parseRealField(fields.take(VALUE_WIDTH), VALUE_DECIMALS, value) != FieldStatus::Ok) {
      return false;
    }
  }
  return true;
}

bool isBlank(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

std::string lineNumberText(int record) {
  char field[5];
  formatFixedInteger(field, record, 5);
  return "On or about line : " + std::string(field, 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Mostly a few cells; a large count makes an input a thousand times slower, so it is rare.
  const int cellCount = data[0] < 240   ? data[0] % 48
                        : data[0] < 255 ? 48 + data[1] % 400
                                        : (data[1] * 256 + data[2]) % (TABLE_CAPACITY + 1);
  const std::string_view file = asText(data + 3, size - 3);
  const auto lines = static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')) + 1;
  if (lines * static_cast<std::size_t>(std::max(cellCount, 1)) > MAX_WORK) return 0;

  // What the file should give: the lines as the input rules cut them, without the blank lines
  // at its very end, which are no records.
  std::vector<std::string> recordLines;
  bool hasHeader = false;
  {
    TextInput lineSource = TextInput::fromText(file, "recon.txt");
    std::string_view line;
    hasHeader = lineSource.nextLine(line);
    while (lineSource.nextLine(line)) recordLines.emplace_back(line);
    while (!recordLines.empty() && isBlank(recordLines.back())) recordLines.pop_back();
  }

  WorkingTables& tables = workingTables();
  tables.cellCount = cellCount;
  tables.recordCount = -1;
  setName(tables.options.reconstructionFileName, "recon.txt");
  TextInput input = TextInput::fromText(file, "recon.txt");
  static FuzzConsole fuzzConsole;
  Console& console = fuzzConsole.start("");
  try {
    loadRecords(input, tables, console);
  } catch (const RunEnd& end) {
    if (!hasHeader) {
      check(isReport(end, ReportKind::PastEndOfFile), "a file without a header line ends the run");
      return 0;
    }
    check(isOwnStop(end), "a load ends only with the program's own stop");
    const std::string_view consoleText = fuzzConsole.written();
    Record record;
    for (std::size_t r = 0; r < recordLines.size() && r < TABLE_CAPACITY; ++r) {
      if (!referenceRecord(recordLines[r], cellCount, record)) {
        check(consoleText.find(lineNumberText(static_cast<int>(r) + 1)) != std::string_view::npos,
              "the read error names the first unreadable record");
        return 0;
      }
    }
    check(recordLines.size() > TABLE_CAPACITY, "only a file of more than 12000 records is refused");
    check(consoleText.find("Capacity exceeded") != std::string_view::npos, "the refusal is shown");
    return 0;
  }
  check(hasHeader, "a file without a header line does not load");
  check(tables.recordCount == static_cast<int32_t>(recordLines.size()), "every record is counted");

  Record record;
  for (int r = 1; r <= tables.recordCount; ++r) {
    check(referenceRecord(recordLines[static_cast<std::size_t>(r - 1)], cellCount, record),
          "a loaded record is readable");
    check(tables.yearAxis[r] == record.year, "the year of a record");
    for (int cell = 1; cell <= cellCount; ++cell) {
      if (cell > CHECKED_CELLS && cell != cellCount) continue;
      const float value = tables.valueMatrix.at(r, cell);
      check(std::bit_cast<uint32_t>(value) ==
                std::bit_cast<uint32_t>(record.values[static_cast<std::size_t>(cell - 1)]),
            "the value of a cell in a record");
    }
  }
  return 0;
}
