/// The regional average of a run: the mean position of the selected cells and, for each year
/// of the time window, the mean of the selected cells' present values, turned from the sums and
/// counts that the extract table left into YearMeans, written as the regional average file
/// (runformats/regionalaverage.h holds its layout and reader).
#pragma once

#include "tables/tables.h"

namespace gridharvest {

/// Sets YearMeans for the records of the window and writes the regional average file. An empty
/// selection gives MISSING_VALUE for both mean coordinates.
void writeRegionalAverage(WorkingTables& tables);

}  // namespace gridharvest
