#include "export/csvexport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "companion/outputfile.h"
#include "textio/format.h"
#include "textio/threads.h"

namespace gridharvest::runexport {

namespace {

using companion::CSV_RECORD_END;
using companion::CsvRecord;

// Cells formatted and written as one piece. The gathering reads this many neighbouring floats of
// each year position, a cache line; the piece's text (about 1 MB for 2000 years) is written
// while it is still in the processor's cache, where a copy of text formatted long before comes
// from memory and costs the writer as much as the formatting.
constexpr std::size_t CELLS_PER_BLOCK = 16;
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
// Year positions whose values are fetched ahead of their gathering: each lies pages away from
// the last, where the processor does not fetch ahead by itself.
constexpr std::size_t YEARS_AHEAD = 8;

// The texts of the years, each with the comma after it, rendered once for every cell.
struct YearTexts {
  std::vector<char> text;
  std::vector<uint32_t> start;  // year position k's text from start[k - 1] to start[k]

  explicit YearTexts(const ExtractTable& table) {
    // Room for the last year's copy of YEAR_PART_COPY characters too.
    text.resize(static_cast<std::size_t>(table.yearCount) * (INTEGER_MAX + 1) + YEAR_PART_COPY);
    start.push_back(0);
    char* at = text.data();
    for (int k = 1; k <= table.yearCount; ++k) {
      at += formatDigits(at, table.years[k - 1]);
      *at++ = ',';
      start.push_back(static_cast<uint32_t>(at - text.data()));
    }
  }
};

// Writes the records of cells [begin, end) (0-based) to `at`; returns the end of the text.
char* formatCells(const ExtractTable& table, const YearTexts& years, const ShortestRealMemo& memo,
                  std::size_t begin, std::size_t end, std::vector<float>& gathered, char* at) {
  const auto yearCount = static_cast<std::size_t>(table.yearCount);
  for (std::size_t block = begin; block < end; block += CELLS_PER_BLOCK) {
    const std::size_t cells = std::min(CELLS_PER_BLOCK, end - block);
    // The block's values cell by cell: the table lies year position by year position.
    for (std::size_t k = 0; k < yearCount; ++k) {
      if (k + YEARS_AHEAD < yearCount) {
        __builtin_prefetch(table.yearRows(static_cast<int>(k + YEARS_AHEAD) + 1) + block);
      }
      const float* rows = table.yearRows(static_cast<int>(k) + 1) + block;
      for (std::size_t c = 0; c < cells; ++c) gathered[c * yearCount + k] = rows[c];
    }
    for (std::size_t c = 0; c < cells; ++c) {
      const std::size_t cell = block + c;
      char prefix[CELL_PART_COPY] = {};
      char* p = prefix;
      p += formatDigits(p, static_cast<int32_t>(cell + 1));
      *p++ = ',';
      p += formatShortestReal(p, table.longitudes[cell]);
      *p++ = ',';
      p += formatShortestReal(p, table.latitudes[cell]);
      *p++ = ',';
      const auto prefixLength = static_cast<std::size_t>(p - prefix);
      const float* values = &gathered[c * yearCount];
      for (std::size_t k = 0; k < yearCount; ++k) {
        std::memcpy(at, prefix, CELL_PART_COPY);
        at += prefixLength;
        const uint32_t yearStart = years.start[k];
        const uint32_t yearLength = years.start[k + 1] - yearStart;
        std::memcpy(at, years.text.data() + yearStart, YEAR_PART_COPY);
        at += yearLength;
        if (isPresent(values[k])) at += memo.format(at, values[k]);
        std::memcpy(at, CSV_RECORD_END.data(), CSV_RECORD_END.size());
        at += CSV_RECORD_END.size();
      }
    }
  }
  return at;
}

// How many of the table's cells have a value in each year position, counted year position by
// year position, the positions split among the threads.
std::vector<int32_t> cellsWithValue(const ExtractTable& table, int threads) {
  std::vector<int32_t> counts(static_cast<std::size_t>(table.yearCount), 0);
  runInParts(static_cast<std::size_t>(table.yearCount), threads, 64,
             [&](std::size_t, std::size_t begin, std::size_t end) {
               for (std::size_t k = begin; k < end; ++k) {
                 const float* values = table.yearRows(static_cast<int>(k) + 1);
                 int32_t cells = 0;
                 for (int32_t r = 0; r < table.rowCount; ++r) cells += isPresent(values[r]) ? 1 : 0;
                 counts[k] = cells;
               }
             });
  return counts;
}

}  // namespace

void writeTidyCsv(const RunResults& results, TextOutput& out, int threads) {
  const ExtractTable& table = results.table();
  CsvRecord(out).text("cell").text("lon").text("lat").text("year").text("value").end();
  const YearTexts years(table);
  const ShortestRealMemo memo;
  const auto rowCount = static_cast<std::size_t>(table.rowCount);
  const auto yearCount = static_cast<std::size_t>(table.yearCount);
  const std::size_t blockCount = (rowCount + CELLS_PER_BLOCK - 1) / CELLS_PER_BLOCK;
  // Each thread formats the next block into its own text, which goes out once the blocks before
  // it have: the formatting runs on every thread, the writes in order.
  struct Worker {
    std::vector<char> text;
    std::size_t length = 0;
    std::vector<float> gathered;
  };
  std::vector<Worker> workers(static_cast<std::size_t>(std::max(threads, 1)));
  runInOrder(
      blockCount, threads,
      [&](std::size_t worker, std::size_t block) {
        Worker& own = workers[worker];
        if (own.text.empty()) {
          own.text.resize(CELLS_PER_BLOCK * yearCount * RECORD_ROOM);
          own.gathered.resize(CELLS_PER_BLOCK * yearCount);
        }
        const std::size_t first = block * CELLS_PER_BLOCK;
        const std::size_t end = std::min(first + CELLS_PER_BLOCK, rowCount);
        own.length = static_cast<std::size_t>(
            formatCells(table, years, memo, first, end, own.gathered, own.text.data()) -
            own.text.data());
      },
      [&](std::size_t worker, std::size_t) {
        out.text(std::string_view(workers[worker].text.data(), workers[worker].length));
      });
}

void writeAverageCsv(const RunResults& results, TextOutput& out, int threads) {
  const RegionalAverage& average = results.average();
  const std::vector<int32_t> cells = cellsWithValue(results.table(), threads);
  CsvRecord(out).text("year").text("cells").text("value").end();
  for (std::size_t k = 0; k < average.years.size(); ++k) {
    CsvRecord record(out);
    record.integer(average.years[k]).integer(cells[k]);
    if (isPresent(average.means[k])) {
      record.shortest(average.means[k]);
    } else {
      record.empty();
    }
    record.end();
  }
}

}  // namespace gridharvest::runexport
