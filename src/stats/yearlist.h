/// Years named on the command line (read by companion::yearListOption) found among the year
/// positions of a run's extract table, and written back shortly in the messages that name
/// years the table lacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runformats/extracttable.h"

namespace gridharvest::stats {

/// `years` as a short text: consecutive years folded into ranges ("1700/1705, 1900"), as a range is
/// written.
std::string yearListText(const std::vector<int32_t>& years);

/// The year positions (from 1) of `years` in `table`. Sets `missing` to the years the table
/// does not have; their positions are left out.
std::vector<int> yearPositions(const ExtractTable& table, const std::vector<int32_t>& years,
                               std::vector<int32_t>& missing);

}  // namespace gridharvest::stats
