/// Writing an imported atlas as gridharvest's grid coordinate file and reconstruction file,
/// through the text record writers. Both go to temporary files beside their final names and are
/// renamed into place only when both are complete; nothing is left behind on a refusal, an
/// error or an interrupt, and existing files are kept unless replacing them was asked for.
#pragma once

#include <string>
#include <string_view>

#include "import/atlas.h"

namespace gridharvest::atlasimport {

/// The two output file names made from the prefix.
struct OutputNames {
  std::string grid;            // PREFIX-grid.txt
  std::string reconstruction;  // PREFIX-recon.txt
};

OutputNames outputNames(std::string_view prefix);

/// Refuses, naming the file and --force, when an output exists and `force` is off, or when it is
/// not a regular file.
void requireOutputsFree(const OutputNames& names, bool force);

/// The fewest decimals, from 2 to 9, with which every cell's longitude and latitude read back
/// as the very same single-precision numbers; 9 when no count does.
int coordinateDecimals(const ImportedAtlas& atlas);

/// Writes the grid coordinate file (one cell a line: longitude, latitude, each a real field of
/// width 6 + decimals) and the reconstruction file (" YEAR  " and `header`, then per year the
/// year in 5 columns and one field of 8 columns with 3 decimals per cell). Refuses a value that
/// does not fit its field, naming the first cell and year, and any failing write.
void writeAtlasFiles(const ImportedAtlas& atlas, const OutputNames& names, std::string_view header,
                     bool force);

}  // namespace gridharvest::atlasimport
