/// The page itself: the HTML, style and script template (page.html and view.js, built into
/// the program) with the run's data laid into it as one JavaScript object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runformats/extracttable.h"
#include "runformats/regionalaverage.h"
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
  const RegionalAverage* average;
  const CoastLines* coast;
  const StatsFiles* stats;
  std::vector<std::string> notes;  // shown above the map
};

/// Values stored to a step coarser than this (in thousandths) may lie more than 0.001 from the
/// table's; the page and the command say so.
inline constexpr int64_t FAITHFUL_STEP = 2;

/// What the page says of values beyond the stored range.
std::string beyondNote(const Quantised& values);

/// What the page says of values stored to a step coarser than FAITHFUL_STEP.
std::string coarseStepNote(const Quantised& values);

/// The page: the template with the title, the data object, the values' coding, the values and
/// the script in place of their markers, filled in one pass over the template, so that no text
/// laid in is taken for a marker. Made once, then measured and written with the values chosen.
class Page {
 public:
  explicit Page(const PageParts& parts);
  /// Bytes of the page with these values.
  int64_t size(const Quantised& values) const;
  void write(TextOutput& out, const Quantised& values) const;

 private:
  template <class Write>
  void fill(const Quantised& values, bool withText, Write&& write) const;
  std::string title_;  // as HTML text
  std::string data_;   // everything but the values
};

/// `text` as a JSON string that is safe inside a script element.
std::string jsonString(std::string_view text);

/// `text` as HTML text, safe inside an element or a quoted attribute.
std::string htmlText(std::string_view text);

}  // namespace gridharvest::view
