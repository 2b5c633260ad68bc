/// Lists of years on the command line ("1934,1950-1956,1988"): read into the years they name,
/// and found among the year positions of a run's extract table. A list that cannot be read is
/// a usage refusal naming the items at fault; years the table lacks are refused naming them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runformats/extracttable.h"

namespace gridharvest::stats {

/// The years `text` names, ascending, each once (a year named twice, or in two overlapping
/// ranges, counts once). Items are separated by commas; an item is a year or an inclusive range
/// FIRST-LAST (years may be negative: "-50--10"). Sets `faults` to the items that are not a
/// year or a range, or are reversed ranges, quoted and separated by ", "; empty when none.
std::vector<int32_t> parseYearList(std::string_view text, std::string& faults);

/// `years` as a short text: consecutive years folded into ranges ("1700-1705, 1900").
std::string yearListText(const std::vector<int32_t>& years);

/// The year positions (from 1) of `years` in `table`. Sets `missing` to the years the table
/// does not have; their positions are left out.
std::vector<int> yearPositions(const ExtractTable& table, const std::vector<int32_t>& years,
                               std::vector<int32_t>& missing);

}  // namespace gridharvest::stats
