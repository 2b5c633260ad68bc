/// Region selection: the dialogue that asks for a latitude/longitude box with its range checks
/// and confirmation, and the listing of every grid cell inside the box as the grid coordinate
/// file is read. The file's format and the summary belong to gridfile.h.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// The box, in degrees. After the dialogue: -90 <= minLatitude <= maxLatitude <= 90 and both
/// longitudes within -180 to 180; the two longitudes are not ordered against each other.
struct Region {
  float maxLatitude;
  float minLatitude;
  float maxLongitude;
  float minLongitude;
};

/// Asks for the four edges, each until it passes its check, draws the box and asks for
/// confirmation; starts over from the first edge until the answer is true.
Region askRegion(Console& console);

/// Whether a cell lies inside the box; every edge belongs to the box.
inline bool isInside(const Region& region, float longitude, float latitude) {
  return longitude >= region.minLongitude && longitude <= region.maxLongitude &&
         latitude >= region.minLatitude && latitude <= region.maxLatitude;
}

/// Reads the grid coordinate file cell by cell, appending each cell inside `region` to the
/// selection list with its FOUND line, and sets the cell and selection counts.
void listCellsInRegion(WorkingTables& tables, Console& console, const Region& region);

}  // namespace gridharvest
