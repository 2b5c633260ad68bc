/// The time window: the question whether to confine the outputs to a span of years, and the
/// record indices of that span, derived from the first year of the file on the presumption of
/// one record per consecutive year. Owns TimeWindow; the anomaly period does not depend on it.
#pragma once

#include <cstdint>

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// The window of records for the years asked: from record 1 to the record count, narrowed by
/// the asked years counted from the year of record 1. A non-empty window lies within 1 to the
/// record count; an empty one is (1, 0).
TimeWindow windowForYears(const YearAxis& years, int recordCount, int32_t firstYearAsked,
                          int32_t lastYearAsked);

/// Sets the window to the whole file, asks whether to confine it and, on "y" or "Y", reads the
/// first and last years and narrows it.
void settleTimeWindow(WorkingTables& tables, Console& console);

/// True when the window holds no record.
inline bool isEmpty(const TimeWindow& window) { return window.last < window.first; }

}  // namespace gridharvest
