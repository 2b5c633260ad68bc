#include "stats/yearlist.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "companion/companion.h"

namespace gridharvest::stats {

namespace {

// The number of years one list may name in all: more than any table holds, few enough that a
// list like "1-999999999" is refused before it fills the memory.
constexpr int64_t MOST_YEARS = 10'000'000;

// Reads a whole year (an optional minus sign and 1 to 9 digits) from the front of `text`.
bool readYear(std::string_view& text, int32_t& year) {
  std::size_t length = text.starts_with('-') ? 1 : 0;
  std::size_t digits = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length, ++digits;
  if (digits == 0 || digits > 9) return false;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + length, year);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return true;
}

}  // namespace

std::vector<int32_t> parseYearList(std::string_view text, std::string& faults) {
  std::vector<int32_t> years;
  faults.clear();
  int64_t named = 0;
  auto fault = [&](std::string_view item) {
    if (!faults.empty()) faults += ", ";
    faults += companion::quoted(item);
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string_view rest = item;
    int32_t first = 0;
    int32_t last = 0;
    bool good = readYear(rest, first);
    last = first;
    if (good && rest.starts_with('-')) {
      rest.remove_prefix(1);
      good = readYear(rest, last);
    }
    if (!good || !rest.empty() || last < first) {
      fault(item);
    } else if ((named += int64_t{last} - first + 1) <= MOST_YEARS) {
      for (int64_t year = first; year <= last; ++year) years.push_back(static_cast<int32_t>(year));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (faults.empty() && named > MOST_YEARS) fault(text);
  std::sort(years.begin(), years.end());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  return years;
}

std::string yearListText(const std::vector<int32_t>& years) {
  std::string text;
  for (std::size_t i = 0; i < years.size();) {
    std::size_t j = i;
    while (j + 1 < years.size() && years[j + 1] == years[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += companion::integerText(years[i]);
    if (j > i) text.append("-").append(companion::integerText(years[j]));
    i = j + 1;
  }
  return text;
}

std::vector<int> yearPositions(const ExtractTable& table, const std::vector<int32_t>& years,
                               std::vector<int32_t>& missing) {
  // A table may name a year twice; the first position of a year is the one taken.
  std::unordered_map<int32_t, int> positionOf;
  for (int k = table.yearCount; k >= 1; --k) positionOf[table.years[k - 1]] = k;
  std::vector<int> positions;
  missing.clear();
  for (int32_t year : years) {
    const auto found = positionOf.find(year);
    if (found == positionOf.end()) {
      missing.push_back(year);
    } else {
      positions.push_back(found->second);
    }
  }
  return positions;
}

}  // namespace gridharvest::stats
