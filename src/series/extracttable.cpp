#include "series/extracttable.h"

#include <algorithm>
#include <bitset>

#include "series/anomalies.h"
#include "series/timewindow.h"

namespace gridharvest {

namespace {

void writeCounts(TextOutput& out, int32_t rowCount, int32_t columnCount) {
  out.skip(1).text("nrows = ").integer(rowCount, 6).newRecord();
  out.skip(1).text("ncols = ").integer(columnCount, 6).newRecord();
}

void writeYearHeader(TextOutput& out, const YearAxis& years, const TimeWindow& window) {
  ListRecord header(out);
  header.text("lon  lat ");
  for (int record = window.first; record <= window.last; ++record) header.integer(years[record]);
  header.end();
}

void writeRow(TextOutput& out, float longitude, float latitude, const float* series,
              const TimeWindow& window) {
  ListRecord row(out);
  row.real(longitude).real(latitude);
  for (int record = window.first; record <= window.last; ++record) row.real(series[record - 1]);
  row.end();
}

void accumulate(WorkingTables& tables, const float* series, const TimeWindow& window) {
  for (int record = window.first; record <= window.last; ++record) {
    const float value = series[record - 1];
    if (isPresent(value)) {
      tables.yearSums[record] += value;
      tables.yearCounts[record] += 1.0f;
    }
  }
}

}  // namespace

void writeExtractTable(WorkingTables& tables, Console& console, TextOutput& extractTable) {
  const TimeWindow window = tables.timeWindow;
  const int32_t columnCount = isEmpty(window) ? 2 : window.last - window.first + 3;
  writeCounts(extractTable, tables.selectionCount, columnCount);
  writeYearHeader(extractTable, tables.yearAxis, window);

  std::fill(std::begin(tables.yearMeans), std::end(tables.yearMeans), 0.0f);
  std::fill(std::begin(tables.yearSums), std::end(tables.yearSums), 0.0f);
  std::fill(std::begin(tables.yearCounts), std::end(tables.yearCounts), 0.0f);

  // The scratch of the conversion serves the whole table; a cell listed again keeps the values
  // of its first conversion.
  PeriodSeries period;
  std::bitset<TABLE_CAPACITY + 1> converted;

  for (int entry = 1; entry <= tables.selectionCount; ++entry) {
    const int cell = tables.selectionList[entry];
    if (tables.options.anomalyRequest && !converted[static_cast<std::size_t>(cell)]) {
      convertCellToAnomalies(tables, console, cell, period);
      converted[static_cast<std::size_t>(cell)] = true;
    }
    const float* series = tables.valueMatrix.series(cell);
    writeRow(extractTable, tables.gridTable.longitude[cell], tables.gridTable.latitude[cell],
             series, window);
    accumulate(tables, series, window);
  }
  extractTable.close();
}

}  // namespace gridharvest
