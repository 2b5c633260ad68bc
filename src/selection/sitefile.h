/// The site file of proximity selection: its dialogue (name, preview of the first four lines,
/// header count, column order) and the reading of its sites into SiteTable. Which sites count
/// and which cell each gets belongs to proximity.h.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// Asks for the site file, shows its first four lines, asks for the header count and the
/// column order, then reads every site after the header lines into the site table and sets
/// the site count. A file with more than 12000 sites is refused, storing none beyond.
void readSiteFile(WorkingTables& tables, Console& console);

}  // namespace gridharvest
