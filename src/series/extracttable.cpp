#include "series/extracttable.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/threads.h"
#include "runformats/extracttable.h"
#include "series/anomalies.h"
#include "series/timewindow.h"

namespace gridharvest {

namespace {

// The window's part of a series by record (record r at series[r - 1]): a cell's values, the
// years.
template <class Value>
std::span<const Value> windowValues(const Value* series, const TimeWindow& window) {
  if (isEmpty(window)) return {};
  return {series + (window.first - 1), static_cast<std::size_t>(window.last - window.first + 1)};
}

// Rows of a batch per thread: enough to keep the threads busy between writes, few enough that
// the buffers stay small beside the value matrix.
constexpr int ROWS_PER_PART = 64;
// Rows formatted into one buffer, the share a thread takes at a time: small, so that a thread
// slowed down by the writing takes fewer of them and no thread waits long for another.
constexpr std::size_t ROWS_PER_CHUNK = 8;

// The batches of rows on their way out, in two sets of memory sinks, one sink per chunk: the
// threads format a batch into one set while the batch before waits in the other to be written.
// The sinks keep their room from batch to batch.
class RowBatches {
 public:
  explicit RowBatches(TextOutput& out) : out_(out) {}

  // The set to format the next batch into, `chunks` sinks emptied: not the one waiting.
  std::vector<TextOutput>& fresh(std::size_t chunks) {
    std::vector<TextOutput>& set = sets_[fresh_];
    while (set.size() < chunks) set.push_back(TextOutput::memory());
    for (TextOutput& sink : set) sink.clear();
    return set;
  }
  // The fresh set, formatted, waits to be written.
  void formatted(std::size_t chunks) {
    pending_ = chunks;
    fresh_ ^= 1;
  }
  // Writes the waiting set, if any, chunk after chunk.
  void writePending() {
    const std::vector<TextOutput>& set = sets_[fresh_ ^ 1];
    const std::size_t chunks = std::exchange(pending_, 0);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) out_.text(set[chunk].captured());
  }

 private:
  TextOutput& out_;
  std::array<std::vector<TextOutput>, 2> sets_;
  std::size_t fresh_ = 0;
  std::size_t pending_ = 0;
};

// The present values of the window of every selected row, added up per record in selection
// order, as row after row would add them: each record's sums are one thread's, so that every
// sum meets its terms in the same order whatever the number of threads.
void accumulate(WorkingTables& tables, const TimeWindow& window, int threads) {
  if (isEmpty(window)) return;
  const auto records = static_cast<std::size_t>(window.last - window.first + 1);
  runInParts(records, threads, 256, [&](std::size_t, std::size_t begin, std::size_t end) {
    const int first = window.first + static_cast<int>(begin);
    const int last = window.first + static_cast<int>(end) - 1;
    for (int entry = 1; entry <= tables.selectionCount; ++entry) {
      const float* series = tables.valueMatrix.series(tables.selectionList[entry]);
      for (int record = first; record <= last; ++record) {
        const float value = series[record - 1];
        if (isPresent(value)) {
          tables.yearSums[record] += value;
          tables.yearCounts[record] += 1.0f;
        }
      }
    }
  });
}

}  // namespace

void writeExtractTable(WorkingTables& tables, Console& console, TextOutput& extractTable) {
  const TimeWindow window = tables.timeWindow;
  const std::span<const int32_t> years = windowValues(tables.yearAxis + 1, window);
  writeExtractTableCounts(extractTable, tables.selectionCount, static_cast<int32_t>(years.size()));
  writeExtractTableHeader(extractTable, years);

  std::fill(std::begin(tables.yearMeans), std::end(tables.yearMeans), 0.0f);
  std::fill(std::begin(tables.yearSums), std::end(tables.yearSums), 0.0f);
  std::fill(std::begin(tables.yearCounts), std::end(tables.yearCounts), 0.0f);

  const int threads = threadCount();
  const auto entries = static_cast<std::size_t>(std::max(tables.selectionCount, 0));
  // A cell is converted where it is first listed; a cell listed again keeps the values of that
  // conversion. A cell whose conversion pauses does so there, in selection order with the rows:
  // the threads leave it to the row-by-row way.
  std::vector<unsigned char> converts(entries + 1, 0);
  std::vector<unsigned char> pauses(entries + 1, 0);
  if (tables.options.anomalyRequest) {
    std::bitset<TABLE_CAPACITY + 1> listed;
    for (std::size_t entry = 1; entry <= entries; ++entry) {
      const auto cell = static_cast<std::size_t>(tables.selectionList[entry]);
      converts[entry] = !listed[cell];
      listed[cell] = true;
    }
    // Cells apart convert apart, without the console: the conversion of those that would pause
    // waits for their row.
    runInParts(entries, threads, 16, [&](std::size_t, std::size_t begin, std::size_t end) {
      auto period = std::make_unique<PeriodSeries>();
      for (std::size_t entry = begin + 1; entry <= end; ++entry) {
        if (converts[entry]) {
          pauses[entry] =
              !convertCellToAnomalies(tables, nullptr, tables.selectionList[entry], *period);
        }
      }
    });
  }

  // The rows in batches: the threads format a batch chunk by chunk into buffers of their own
  // while the batch before is written, and the buffers go out in selection order.
  const std::size_t batch = static_cast<std::size_t>(threads) * ROWS_PER_PART;
  auto period = std::make_unique<PeriodSeries>();
  RowBatches batches(extractTable);
  for (std::size_t first = 1; first <= entries; first += batch) {
    const std::size_t last = std::min(entries, first + batch - 1);
    auto writeRowOf = [&](TextOutput& out, std::size_t entry) {
      const int cell = tables.selectionList[entry];
      writeExtractTableRow(out, tables.gridTable.longitude[cell], tables.gridTable.latitude[cell],
                           windowValues(tables.valueMatrix.series(cell), window));
    };
    if (std::any_of(pauses.begin() + static_cast<std::ptrdiff_t>(first),
                    pauses.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                    [](unsigned char pause) { return pause != 0; })) {
      batches.writePending();
      for (std::size_t entry = first; entry <= last; ++entry) {
        if (pauses[entry]) {
          convertCellToAnomalies(tables, &console, tables.selectionList[entry], *period);
        }
        writeRowOf(extractTable, entry);
      }
      continue;
    }
    // The first item writes the batch before, the others are the chunks of this one: the
    // writing starts at once, and the chunks go each to the first thread free.
    const std::size_t chunks = (last - first + ROWS_PER_CHUNK) / ROWS_PER_CHUNK;
    std::vector<TextOutput>& sinks = batches.fresh(chunks);
    runEach(chunks + 1, threads, [&](std::size_t, std::size_t item) {
      if (item == 0) {
        batches.writePending();
        return;
      }
      const std::size_t begin = first + (item - 1) * ROWS_PER_CHUNK;
      const std::size_t end = std::min(last + 1, begin + ROWS_PER_CHUNK);
      for (std::size_t entry = begin; entry < end; ++entry) writeRowOf(sinks[item - 1], entry);
    });
    batches.formatted(chunks);
  }
  batches.writePending();
  accumulate(tables, window, threads);
  extractTable.close();
}

}  // namespace gridharvest
