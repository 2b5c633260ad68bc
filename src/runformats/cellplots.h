/// The cell plot files and their list "psdi.lst": a cell's file is named for the atlas code
/// and the cell's coordinates and holds the coordinates, the atlas and one line per year with a
/// value; the list names each file written, one a line. Read by the GMT scripts. Which cells
/// get a file is the export's.
#pragma once

#include <cstdint>
#include <string_view>

#include "tables/tables.h"
#include "textio/output.h"

namespace gridharvest {

inline constexpr std::string_view CELL_PLOT_LIST_NAME = "psdi.lst";

/// The code that names and heads the cell plot files when the atlas answer was outside 1 to 4.
inline constexpr std::string_view NO_ATLAS_CODE = "NONE";

/// Columns of one pre-rendered year of a cell plot line: the year in 4 columns and a TAB.
inline constexpr int CELL_PLOT_YEAR_COLUMNS = 5;

/// Builds the name of a cell's plot file in `name`: the atlas code, the longitude and the
/// latitude each in 8 columns with 3 decimals, ".xyz", with every blank deleted
/// ("NADA-105.25035.750.xyz").
void cellPlotFileName(const AtlasCode& atlas, float longitude, float latitude, NameText& name);

/// Writes the list's line of the cell plot file named in `name`: the whole name field, a TAB
/// and "N".
void writeCellPlotListLine(TextOutput& list, const NameText& name);

/// Renders the year part of the cell plot lines of records 1 to `recordCount` once for every
/// cell: CELL_PLOT_YEAR_COLUMNS characters per record into `out`.
void renderCellPlotYears(const int32_t* years, int recordCount, char* out);

/// Writes a cell plot file's content into `file`: the cell's coordinates, the atlas code and one
/// line per record whose value in `series` (record r at series[r - 1]) is present, with the
/// year taken from `renderedYears` (renderCellPlotYears).
void renderCellPlotFile(TextOutput& file, const AtlasCode& atlas, float longitude, float latitude,
                        const float* series, const char* renderedYears, int recordCount);

}  // namespace gridharvest
