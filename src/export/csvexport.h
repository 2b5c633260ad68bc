/// The CSV outputs of the export: the tidy table, one record per cell and year
/// (cell,lon,lat,year,value), formatted on every thread, and the regional average
/// (year,cells,value). Values are written as the shortest text that reads back to the same float.
#pragma once

#include <cstdint>
#include <vector>

#include "export/runresults.h"
#include "textio/output.h"

namespace gridharvest::runexport {

/// Writes the tidy table of `results` to `out` as its rows are read on `threads` threads: a
/// header record, then cell after cell (numbered from 1 in table order) its years in table
/// order, an empty value where the table has none. The text is the same for any thread count.
/// Returns how many cells have a value in each year position.
std::vector<int32_t> writeTidyCsv(RunResults& results, TextOutput& out, int threads);

/// Writes the regional average of `results` to `out`: a header record, then per year the year,
/// the number of cells with a value that year (`cellsWithValue`, by year position) and the mean
/// (empty where there is none).
void writeAverageCsv(const RunResults& results, const std::vector<int32_t>& cellsWithValue,
                     TextOutput& out);

}  // namespace gridharvest::runexport
