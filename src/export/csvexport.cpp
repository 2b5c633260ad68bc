#include "export/csvexport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "companion/outputfile.h"
#include "platform/threads.h"
#include "textio/format.h"

namespace gridharvest::runexport {

namespace {

using companion::CSV_RECORD_END;
using companion::CsvRecord;

// Cells formatted and written as one piece: the piece's text (about 1 MB for 2000 years) is
// written while it is still in the processor's cache, where a copy of text formatted long
// before comes from memory and costs the writer as much as the formatting.
constexpr int32_t CELLS_PER_BLOCK = 16;
// Characters of a record at most: the cell number, two coordinates, a year, a value, four
// commas and the record end.
constexpr std::size_t RECORD_ROOM =
    2 * INTEGER_MAX + 3 * SHORTEST_REAL_MAX + 4 + CSV_RECORD_END.size();
// A record's parts are copied in pieces of fixed length, which compile to a few moves where a
// copy of the exact length is a call: the cell's part (its number and coordinates, at most 46
// characters) and the year's (at most 12). The characters past a part's end are overwritten by
// the next part; the last record's stay within its room.
constexpr std::size_t CELL_PART_COPY = 48;
constexpr std::size_t YEAR_PART_COPY = 16;
static_assert(INTEGER_MAX + 2 * SHORTEST_REAL_MAX + 3 <= CELL_PART_COPY &&
              INTEGER_MAX + 1 <= YEAR_PART_COPY && CELL_PART_COPY <= RECORD_ROOM &&
              INTEGER_MAX + 2 * SHORTEST_REAL_MAX + 3 + YEAR_PART_COPY <= RECORD_ROOM);

// The texts of the years, each with the comma after it, rendered once for every cell.
struct YearTexts {
  std::vector<char> text;
  std::vector<uint32_t> start;  // year position k's text from start[k - 1] to start[k]

  explicit YearTexts(const std::vector<int32_t>& years) {
    // Room for the last year's copy of YEAR_PART_COPY characters too.
    text.resize(years.size() * (INTEGER_MAX + 1) + YEAR_PART_COPY);
    start.push_back(0);
    char* at = text.data();
    for (const int32_t year : years) {
      at += formatDigits(at, year);
      *at++ = ',';
      start.push_back(static_cast<uint32_t>(at - text.data()));
    }
  }
};

// Writes the records of the batch's cells to `at`; returns the end of the text. Counts the cells
// with a value in each year position into `present`.
char* formatCells(const RowBatch& batch, const YearTexts& years, const ShortestRealMemo& memo,
                  std::vector<int32_t>& present, char* at) {
  const auto yearCount = static_cast<std::size_t>(batch.yearCount);
  for (int32_t c = 0; c < batch.rows; ++c) {
    char prefix[CELL_PART_COPY] = {};
    char* p = prefix;
    p += formatDigits(p, batch.firstRow + c);
    *p++ = ',';
    p += formatShortestReal(p, batch.longitudes[static_cast<std::size_t>(c)]);
    *p++ = ',';
    p += formatShortestReal(p, batch.latitudes[static_cast<std::size_t>(c)]);
    *p++ = ',';
    const auto prefixLength = static_cast<std::size_t>(p - prefix);
    const float* values = batch.rowValues(c);
    for (std::size_t k = 0; k < yearCount; ++k) {
      std::memcpy(at, prefix, CELL_PART_COPY);
      at += prefixLength;
      const uint32_t yearStart = years.start[k];
      const uint32_t yearLength = years.start[k + 1] - yearStart;
      std::memcpy(at, years.text.data() + yearStart, YEAR_PART_COPY);
      at += yearLength;
      if (isPresent(values[k])) {
        at += memo.format(at, values[k]);
        ++present[k];
      }
      std::memcpy(at, CSV_RECORD_END.data(), CSV_RECORD_END.size());
      at += CSV_RECORD_END.size();
    }
  }
  return at;
}

}  // namespace

std::vector<int32_t> writeTidyCsv(RunResults& results, TextOutput& out, int threads) {
  CsvRecord(out).text("cell").text("lon").text("lat").text("year").text("value").end();
  const YearTexts years(results.years());
  const ShortestRealMemo memo;
  const auto yearCount = static_cast<std::size_t>(std::max(results.yearCount(), 0));
  // Each thread formats the next block into its own text, which goes out once the blocks before
  // it have: the formatting runs on every thread, the writes in order.
  struct Worker {
    std::vector<char> text;
    std::size_t length = 0;
    std::vector<int32_t> present;
  };
  std::vector<Worker> workers(static_cast<std::size_t>(std::max(threads, 1)));
  results.readRows(
      CELLS_PER_BLOCK, threads,
      [&](std::size_t worker, const RowBatch& batch) {
        Worker& own = workers[worker];
        if (own.text.empty()) {
          own.text.resize(static_cast<std::size_t>(CELLS_PER_BLOCK) * yearCount * RECORD_ROOM);
          own.present.assign(yearCount, 0);
        }
        own.length = static_cast<std::size_t>(
            formatCells(batch, years, memo, own.present, own.text.data()) - own.text.data());
      },
      [&](std::size_t worker, const RowBatch&) {
        out.text(std::string_view(workers[worker].text.data(), workers[worker].length));
      });
  std::vector<int32_t> present(yearCount, 0);
  for (const Worker& own : workers) {
    for (std::size_t k = 0; k < own.present.size(); ++k) present[k] += own.present[k];
  }
  return present;
}

void writeAverageCsv(const RunResults& results, const std::vector<int32_t>& cellsWithValue,
                     TextOutput& out) {
  const RegionalAverage& average = results.average();
  CsvRecord(out).text("year").text("cells").text("value").end();
  for (std::size_t k = 0; k < average.years.size(); ++k) {
    CsvRecord record(out);
    record.integer(average.years[k]).integer(k < cellsWithValue.size() ? cellsWithValue[k] : 0);
    if (isPresent(average.means[k])) {
      record.shortest(average.means[k]);
    } else {
      record.empty();
    }
    record.end();
  }
}

}  // namespace gridharvest::runexport
