/*
 * Folds a list of years into short range text, and turns requested years into table positions,
 * setting aside those the table lacks.
 */
#include "stats/yearlist.h"

#include <algorithm>
#include <unordered_map>

#include "companion/companion.h"

namespace gridharvest::stats {

std::string yearListText(const std::vector<int32_t>& years) {
  std::string text;
  for (std::size_t i = 0; i < years.size();) {
    // A run ends at any step other than +1: 1700, 1701, 1702, 1900 gives "1700/1702, 1900", and a
    // repeated year stands again by itself.
    std::size_t j = i;
    while (j + 1 < years.size() && years[j + 1] == years[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += companion::integerText(years[i]);
    if (j > i) text.append("/").append(companion::integerText(years[j]));
    i = j + 1;
  }
  return text;
}

std::vector<int> yearPositions(const ExtractTable& table, const std::vector<int32_t>& years,
                               std::vector<int32_t>& missing) {
  // A table may name a year twice; the first position of a year is the one taken.
  std::unordered_map<int32_t, int> positionOf;
  // Counting down lets the lowest position of a repeated year overwrite the higher ones.
  for (int k = table.yearCount; k >= 1; --k) positionOf[table.years[k - 1]] = k;
  std::vector<int> positions;
  missing.clear();
  for (int32_t year : years) {
    const auto found = positionOf.find(year);
    if (found == positionOf.end()) {
      missing.push_back(year);
    } else {
      // Positions follow the order of `years`, so a year asked for twice appears twice.
      positions.push_back(found->second);
    }
  }
  return positions;
}

}  // namespace gridharvest::stats
