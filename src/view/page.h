/// The page itself: the HTML, style and script template (page.html and view.js, built into
/// the program) with the run's data laid into it as one JavaScript object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exports/rereader.h"
#include "series/average.h"
#include "textio/output.h"
#include "view/coast.h"
#include "view/pagedata.h"
#include "view/statsfiles.h"

namespace gridharvest::view {

/// The template's parts, built from src/view/page.html and src/view/view.js.
extern const std::string_view PAGE_HTML;
extern const std::string_view PAGE_SCRIPT;

/// What the page shows.
struct PageParts {
  std::string title;  // after "gridharvest YEAR", may be empty
  std::string label;  // the colour bar's
  double low;         // colour range
  double high;
  const ExtractTable* table;
  GridSpacing spacing;
  Quantised values;
  const RegionalAverage* average;
  const CoastLines* coast;
  const StatsFiles* stats;
  std::vector<std::string> notes;  // shown above the map
};

/// Writes the page: the template with the data object in place of its marker and the script in
/// place of its own.
void writePage(TextOutput& out, const PageParts& parts);

/// `text` as a JSON string that is safe inside a script element.
std::string jsonString(std::string_view text);

}  // namespace gridharvest::view
