// The extract table re-reader. The input is the table. The read must end only with the reports
// for an unreadable record or for reading past the end of a file, both naming the table; a row
// or year count above 12000 must be refused before anything past line 2 is read; otherwise
// the rows read never exceed the announced count or the capacity. A table in the writer's plain
// form (the header and every row on one line, each with exactly its items) must read back
// whole, the years and the values as strtol and strtof read them, and read batch by batch it
// must give the same rows.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzing.h"
#include "runformats/extracttable.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

namespace {

constexpr int32_t UNTOUCHED_YEAR = -777;

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  for (std::size_t at = 0;;) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return found;
    const std::size_t end = std::min(line.find(' ', at), line.size());
    found.push_back(line.substr(at, end - at));
    at = end;
  }
}

bool isPlainWord(std::string_view word) {
  return word.find_first_of("/,*'\"") == std::string_view::npos;
}

struct PlainTable {
  std::vector<int32_t> years;
  std::vector<std::vector<float>> rows;  // longitude, latitude, values
};

// The table after its two count lines, when it has the writer's plain form for `yearCount`.
bool plainTable(const std::vector<std::string>& lines, int32_t yearCount, PlainTable& table) {
  if (lines.size() < 3) return false;
  const auto items = static_cast<std::size_t>(std::max(yearCount, 0)) + 2;
  const std::vector<std::string_view> header = words(lines[2]);
  if (header.size() != items || !isPlainWord(header[0]) || !isPlainWord(header[1])) return false;
  for (std::size_t i = 2; i < items; ++i) {
    if (!isPlainNumber(header[i]) || header[i].find('.') != std::string_view::npos ||
        header[i].size() > 9) {
      return false;
    }
    table.years.push_back(
        static_cast<int32_t>(std::strtol(std::string(header[i]).c_str(), nullptr, 10)));
  }
  for (std::size_t r = 3; r < lines.size(); ++r) {
    const std::vector<std::string_view> row = words(lines[r]);
    if (row.size() != items) return false;
    table.rows.emplace_back();
    for (std::string_view item : row) {
      if (!isPlainNumber(item)) return false;
      table.rows.back().push_back(std::strtof(std::string(item).c_str(), nullptr));
    }
  }
  return true;
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text = asText(data, size);
  std::vector<std::string> lines;
  {
    TextInput source = TextInput::fromText(text, "Gridharvest.out");
    std::string_view line;
    while (source.nextLine(line)) lines.emplace_back(line);
  }

  WorkingTables& tables = workingTables();
  tables.yearAxis[1] = UNTOUCHED_YEAR;
  TextInput input = TextInput::fromText(text, "Gridharvest.out");
  ExtractTable content = extractTableOver(tables);
  ExtractTableRefusal refusal = ExtractTableRefusal::None;
  try {
    refusal = readExtractTable(input, content);
  } catch (const RunEnd& end) {
    check(isReport(end, ReportKind::UnreadableRecord) || isReport(end, ReportKind::PastEndOfFile),
          "the table ends the run only with an unreadable record or its end");
    check(end.subject == "Gridharvest.out", "the report names the table");
    return 0;
  }
  check(lines.size() >= 2, "a table of fewer than two lines does not pass");
  if (refusal != ExtractTableRefusal::None) {
    check(tables.yearAxis[1] == UNTOUCHED_YEAR, "a refused table is not read past line 2");
    check(content.rowCount == 0, "a refused table has no rows");
    return 0;
  }
  check(content.yearCount <= TABLE_CAPACITY, "the years fit the tables");
  check(content.rowCount >= 0 && content.rowCount <= TABLE_CAPACITY, "the rows fit the tables");

  PlainTable plain;
  if (plainTable(lines, content.yearCount, plain)) {
    for (std::size_t k = 0; k < plain.years.size(); ++k) {
      check(content.years[k] == plain.years[k], "a year of the header record");
    }
    // The row count stands in columns 9 to 15 of line 1, blanks among its digits ignored.
    std::string countField = lines[0].size() > 8 ? lines[0].substr(8, 7) : std::string();
    std::erase(countField, ' ');
    const long announced = std::strtol(countField.c_str(), nullptr, 10);
    check(content.rowCount == std::clamp<long>(announced, 0, static_cast<long>(plain.rows.size())),
          "every row announced and present is read");
    for (int32_t r = 1; r <= content.rowCount; ++r) {
      const std::vector<float>& row = plain.rows[static_cast<std::size_t>(r - 1)];
      check(
          sameBits(content.longitudes[r - 1], row[0]) && sameBits(content.latitudes[r - 1], row[1]),
          "the coordinates of a row");
      for (int32_t k = 1; k <= content.yearCount; ++k) {
        check(sameBits(content.value(r, k), row[static_cast<std::size_t>(k) + 1]),
              "a value of a row");
      }
    }
    // The same rows batch by batch, in batches of three on two threads.
    TextInput again = TextInput::fromText(text, "Gridharvest.out");
    ExtractTableRows batches(again);
    int32_t next = 1;
    batches.read(
        3, 2, [](std::size_t, const RowBatch&) {},
        [&](std::size_t, const RowBatch& batch) {
          check(batch.firstRow == next, "batches in row order");
          for (int32_t i = 0; i < batch.rows; ++i) {
            const std::vector<float>& row = plain.rows[static_cast<std::size_t>(next + i - 1)];
            check(sameBits(batch.longitudes[static_cast<std::size_t>(i)], row[0]) &&
                      sameBits(batch.latitudes[static_cast<std::size_t>(i)], row[1]),
                  "the coordinates of a row in a batch");
            for (int32_t k = 1; k <= batch.yearCount; ++k) {
              check(sameBits(batch.rowValues(i)[k - 1], row[static_cast<std::size_t>(k) + 1]),
                    "a value of a row in a batch");
            }
          }
          next += batch.rows;
        });
    check(batches.rowCount() == content.rowCount, "the batches hold every row read");
  }
  return 0;
}
