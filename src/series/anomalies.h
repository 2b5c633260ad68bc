/// Standardised anomalies: `moment` (mean and sample standard deviation of a series) and the
/// in-place conversion of one cell's series to (value - mean) / standard deviation, with the
/// statistics taken over the anomaly period of the run's options.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// Mean and sample standard deviation.
struct Moments {
  float mean;
  float standardDeviation;
};

/// Mean and sample standard deviation of series[0 .. count - 1], in single precision, summed in
/// order. Fewer than 2 values first pause with "N MUST BE AT LEAST 2"; the computation then
/// goes on (one value gives a standard deviation that is not a number).
Moments moment(const float* series, int count, Console& console);

/// Scratch for the present values of one cell inside the anomaly period, one slot per record.
struct PeriodSeries {
  int count;
  float values[TABLE_CAPACITY];
};

/// Converts every present value of `cell`, over all records, to its standardised anomaly.
/// The cell keeps its values when its period holds no present value, a single one (after the
/// pause of `moment`), or values that are all equal (a standard deviation of zero).
/// Worker threads never reach the console: they pass no console, and a cell whose conversion
/// would pause is then left as it is and false returned, for the calling thread to convert with
/// its console. True once the cell is done.
bool convertCellToAnomalies(WorkingTables& tables, Console* console, int cell,
                            PeriodSeries& period);

}  // namespace gridharvest
