/*
 * Assembles the web page by putting texts in place of markers in a fixed template. The constructor
 * builds the title and the JSON data object once, as neither depends on how the values are coded.
 * Page::fill then walks the template and hands each piece to a callback, building the coding
 * object for the Quantised it is given. Page::size and Page::write share that walk, so the bytes
 * counted are those of the same pieces in the same order, and one Page can be measured with
 * several codings before it is written.
 */
#include "view/page.h"

#include <cmath>

#include "companion/companion.h"
#include "tables/tables.h"
#include "textio/format.h"

namespace gridharvest::view {

namespace {

constexpr std::string_view DATA_MARKER = "/*GRIDHARVEST_DATA*/";
constexpr std::string_view CODING_MARKER = "/*GRIDHARVEST_CODING*/";
constexpr std::string_view SCRIPT_MARKER = "/*GRIDHARVEST_SCRIPT*/";
constexpr std::string_view VALUES_MARKER = "GRIDHARVEST_VALUES";
constexpr std::string_view MORE_VALUES_MARKER = "GRIDHARVEST_MORE_VALUES";
constexpr std::string_view TITLE_MARKER = "GRIDHARVEST_TITLE";

// A JSON text assembled piece by piece; numbers through the text record formatters.
class Json {
 public:
  // Adds no comma and leaves fresh_ as it was, so whoever writes items this way places the commas
  // between them.
  Json& raw(std::string_view text) {
    text_ += text;
    return *this;
  }
  // The name goes in without escaping, so it must be plain text such as the literals used below.
  // Setting fresh_ keeps a comma from coming between the key and its value.
  Json& key(std::string_view name) {
    comma();
    text_ += '"';
    text_ += name;
    text_ += "\":";
    fresh_ = true;
    return *this;
  }
  Json& open(char bracket) {
    comma();
    text_ += bracket;
    fresh_ = true;
    return *this;
  }
  Json& close(char bracket) {
    text_ += bracket;
    fresh_ = false;
    return *this;
  }
  Json& integer(int64_t value) {
    comma();
    text_ += companion::integerText(value);
    return *this;
  }
  // A real as its shortest round trip; null when it is no number present, and for an infinity,
  // which JSON has no word for.
  Json& real(float value) {
    comma();
    if (!isPresentNumber(value) || std::isinf(value)) {
      text_ += "null";
      return *this;
    }
    char digits[64];
    text_.append(digits, static_cast<std::size_t>(formatShortestReal(digits, value)));
    return *this;
  }
  // Narrowed to float, so the digits written are only as many as tell one float from another.
  Json& real(double value) {
    return real(std::isnan(value) ? MISSING_VALUE : static_cast<float>(value));
  }
  Json& string(std::string_view value) {
    comma();
    text_ += jsonString(value);
    return *this;
  }
  // The element type picks the overload of real, so float and double sequences can both be passed.
  template <class Values>
  Json& reals(std::string_view name, const Values& values) {
    key(name).open('[');
    for (auto value : values) real(value);
    return close(']');
  }
  std::string& text() { return text_; }

 private:
  void comma() {
    if (!fresh_) text_ += ',';
    fresh_ = false;
  }
  std::string text_;
  // True when the next item takes no comma before it: at the start, after an opening bracket and
  // after a key. Closing a bracket makes it false, because the closed array or object is itself an
  // item. An object with a = 1 and then b thus gets its one comma when key("b") is called.
  bool fresh_ = true;
};

// Writes an array of segments, each a flat array as in the source: two points give four numbers,
// longitude before latitude.
void lines(Json& json, std::string_view name, const std::vector<std::vector<float>>& segments) {
  json.key(name).open('[');
  for (const std::vector<float>& segment : segments) {
    json.open('[');
    for (float coordinate : segment) {
      // Three decimals (about 100 m) are finer than any pixel of the map.
      char digits[64];
      // raw bypasses fresh_, so the text itself tells whether a comma is due: it ends in '[' only
      // before the segment's first number, since no number ends in a bracket.
      json.raw(json.text().back() == '[' ? "" : ",")
          .raw(std::string_view(digits,
                                static_cast<std::size_t>(formatReal(digits, coordinate, 3))));
    }
    json.close(']');
  }
  json.close(']');
}

// The table, average, coast and stats pointers of `parts` are followed without a test, so all four
// must be set, even if what they point to is empty.
std::string dataObject(const PageParts& parts) {
  const ExtractTable& table = *parts.table;
  Json json;
  json.open('{');
  json.key("title").string(parts.title);
  json.key("label").string(parts.label);
  json.key("range").open('[').real(parts.low).real(parts.high).close(']');
  json.key("years").open('[');
  for (int k = 0; k < table.yearCount; ++k) json.integer(table.years[k]);
  json.close(']');
  json.reals("lon",
             std::span<const float>(table.longitudes, static_cast<std::size_t>(table.rowCount)));
  json.reals("lat",
             std::span<const float>(table.latitudes, static_cast<std::size_t>(table.rowCount)));
  json.key("average").open('{');
  json.key("years").open('[');
  for (int32_t year : parts.average->years) json.integer(year);
  json.close(']');
  json.reals("means", parts.average->means);
  json.close('}');
  lines(json, "shores", parts.coast->shores);
  lines(json, "borders", parts.coast->borders);
  const StatsFiles& stats = *parts.stats;
  json.key("areas").open('[');
  for (const AreaSeries& area : stats.areas) {
    json.open('{').key("name").string(area.name).key("years").open('[');
    for (int32_t year : area.years) json.integer(year);
    json.close(']').reals("fractions", area.fractions).close('}');
  }
  json.close(']');
  json.key("events").open('[');
  // The events of all names go into one flat list of start, end and peak year; the name they are
  // filed under is not written.
  for (const auto& [name, events] : stats.events) {
    for (const DroughtEvent& event : events) {
      json.open('[').integer(event.start).integer(event.end).integer(event.peakYear).close(']');
    }
  }
  json.close(']');
  json.key("composites").open('[');
  for (const Composite& composite : stats.composites) {
    json.open('{').key("name").string(composite.name);
    json.reals("lon", composite.longitudes).reals("lat", composite.latitudes);
    json.reals("means", composite.means).reals("p", composite.pValues);
    json.reals("q", composite.qValues).close('}');
  }
  json.close(']');
  json.key("notes").open('[');
  for (const std::string& note : parts.notes) json.string(note);
  // The reason comes without a full stop, which is added here to make it a sentence like a note.
  if (!parts.coast->missing.empty()) json.string(parts.coast->missing + ".");
  json.close(']');
  json.close('}');
  // text() returns a reference to the member, so without the move the whole text would be copied.
  return std::move(json.text());
}

// How the values are coded (Quantised), and the notes they call for.
std::string codingObject(const Quantised& values) {
  Json json;
  json.open('{');
  json.key("base").integer(values.baseThousandths);
  json.key("step").integer(values.stepThousandths);
  json.key("codes").integer(values.codeCount);
  json.key("centre").integer(values.centreCode);
  json.key("below").integer(values.belowCode).key("above").integer(values.aboveCode);
  json.key("lowest").integer(values.stored.lowest).key("highest").integer(values.stored.highest);
  json.key("present").integer(values.presentCount);
  json.key("chunks").open('[');
  // Each chunk's code lengths as a string of one hexadecimal digit a symbol.
  for (const ValueChunk& chunk : values.chunks) {
    // The entries of a chunk have no names, so their order is the format: first position,
    // positions, predictor, bytes, code lengths. A reader of the page's data must take them in
    // this order.
    json.open('[').integer(chunk.firstPosition).integer(chunk.positions);
    json.integer(static_cast<int>(chunk.predictor)).integer(chunk.bytes);
    std::string lengths;
    // Lengths 3, 0 and 12 give "30c". The mask keeps the index within the sixteen digits, so a
    // length must be below 16 to be written as it is.
    for (const uint8_t length : chunk.lengths) lengths += "0123456789abcdef"[length & 15];
    json.string(lengths).close(']');
  }
  json.close(']');
  json.key("notes").open('[');
  // A table that yields no chunks at all gets no note; this one is for values that are there but
  // all missing.
  if (!values.chunks.empty() && values.presentCount == 0) {
    json.string("Every value of the table is missing.");
  }
  if (values.stepThousandths > FAITHFUL_STEP) json.string(coarseStepNote(values));
  if (values.belowCode != 0 || values.aboveCode != 0) json.string(beyondNote(values));
  json.close(']');
  json.close('}');
  return std::move(json.text());
}

}  // namespace

std::string jsonString(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string json = "\"";
  for (const char character : text) {
    // Where char is signed, a byte of a multi-byte character would be negative, pass the test for
    // control characters and give a wrong index into HEX. As unsigned it is copied unchanged.
    const auto c = static_cast<unsigned char>(character);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      // Control characters as escapes; the markup characters too, so that no text can close
      // the script element it stands in.
      json += "\\u00";
      // The two digits complete a four-digit escape: '<' is 0x3c, so its high half gives 3 and its
      // low half c, after the two zeros.
      json += HEX[c >> 4];
      json += HEX[c & 15];
    } else {
      json += static_cast<char>(c);
    }
  }
  json += '"';
  return json;
}

// Each character is looked at once and the output is not scanned again, so the ampersand of an
// escape is not itself escaped. Both quote marks are covered, so the result also fits inside a
// quoted attribute.
std::string htmlText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string beyondNote(const Quantised& values) {
  // The division is done in floating point to keep the fraction: -1500 thousandths become -1.5,
  // where integer division would give -1.
  const auto number = [](int64_t thousandths) {
    char digits[64];
    const int length =
        formatShortestReal(digits, static_cast<float>(static_cast<double>(thousandths) / 1000));
    return std::string(digits, static_cast<std::size_t>(length));
  };
  return "Values below " + number(values.stored.lowest) + " or above " +
         number(values.stored.highest) +
         " are stored as beyond that range: drawn in the end colours, and said to be so when "
         "pointed at.";
}

std::string coarseStepNote(const Quantised& values) {
  char step[64];
  const int length = formatShortestReal(
      step, static_cast<float>(static_cast<double>(values.stepThousandths) / 1000));
  return "The values are stored to steps of " +
         std::string(step, static_cast<std::size_t>(length)) +
         " (within half a step of the table's) for the page to stay within 40 MB.";
}

Page::Page(const PageParts& parts) {
  const ExtractTable& table = *parts.table;
  std::string title = "gridharvest";
  // The first year is read only when the table has one; a table without years gets a title without
  // it.
  if (table.yearCount > 0) title.append(" ").append(companion::integerText(table.years[0]));
  if (!parts.title.empty()) title.append(" ").append(parts.title);
  // Escaped for HTML here, while dataObject takes the unescaped parts.title and escapes it for
  // JSON instead.
  title_ = htmlText(title);
  data_ = dataObject(parts);
}

// The markers in their order in the template, and what takes their place. The values stand in
// elements of their own, one a chunk, not in a script's text: the browser reads them as plain
// text nodes instead of scanning them as strings of a script's, several times faster. The first
// chunk comes before the script and the others after it, so that the page can show the years
// of the first chunk while the browser still reads the others.
template <class Write>
void Page::fill(const Quantised& values, bool withText, Write&& write) const {
  const std::string coding = codingObject(values);
  // Gives an empty text when only the size is wanted, and also for a chunk that does not exist:
  // chunk 0 is asked for even when there are no chunks.
  const auto chunkText = [&](std::size_t c) {
    return withText && c < values.chunks.size() ? values.chunkText(c) : std::string_view();
  };
  const std::string_view fills[] = {TITLE_MARKER,  DATA_MARKER,   CODING_MARKER,
                                    VALUES_MARKER, SCRIPT_MARKER, MORE_VALUES_MARKER};
  const std::string_view page(PAGE_HTML);
  std::size_t from = 0;
  for (const std::string_view marker : fills) {
    // Each search starts behind the marker before it, so the template must hold all six in the
    // order of `fills`. Only the template is searched, so a title or note that happens to contain
    // a marker's text is left alone.
    const std::size_t found = page.find(marker, from);
    write(page.substr(from, found - from));
    if (marker == TITLE_MARKER) write(title_);
    if (marker == DATA_MARKER) write(data_);
    if (marker == CODING_MARKER) write(coding);
    if (marker == VALUES_MARKER) write(chunkText(0));
    if (marker == SCRIPT_MARKER) write(PAGE_SCRIPT);
    if (marker == MORE_VALUES_MARKER) {
      // Starts at 1 because chunk 0 already stands at VALUES_MARKER. The number in the element's
      // id is the chunk's index, so the second chunk is values-1.
      for (std::size_t c = 1; c < values.chunks.size(); ++c) {
        write("<script type=\"application/octet-stream\" id=\"values-");
        write(companion::integerText(static_cast<int64_t>(c)));
        write("\">");
        write(chunkText(c));
        write("</script>\n");
      }
    }
    from = found + marker.size();
  }
  write(page.substr(from));
}

// Starts from values.characters, which stands for the length of all chunk texts, and adds
// everything else from a walk that leaves those texts empty. The elements around the later chunks
// are still counted. Passing true to fill here would count the chunk texts twice.
int64_t Page::size(const Quantised& values) const {
  int64_t bytes = values.characters;
  fill(values, false, [&](std::string_view text) { bytes += static_cast<int64_t>(text.size()); });
  return bytes;
}

// Pieces go to `out` as the walk meets them, so the whole page is not put together in memory here
// first.
void Page::write(TextOutput& out, const Quantised& values) const {
  fill(values, true, [&](std::string_view text) { out.text(text); });
}

}  // namespace gridharvest::view
