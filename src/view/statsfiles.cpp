/*
 * Finds the CSV files of a run folder that carry one of three known header records and turns their
 * text into columns of numbers for the page. readStatsFiles looks at the start of each candidate
 * file, and only a header that recognisedHeader accepts lets the rest through to readStatsText.
 * That splits the text with CsvReader, picks the kind from the header and appends one entry to
 * StatsFiles, which the record loop then fills through back(). An unknown header is passed over
 * quietly, while a malformed record under a known one is refused.
 */
#include "view/statsfiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "companion/companion.h"

namespace gridharvest::view {

using companion::integerText;
using companion::refuse;

// Scans on from at_, which rests just past the last record between calls. Text ending in a line
// feed gives no extra record, as at_ has then reached the end; a blank line in the middle gives
// one empty field.
bool CsvReader::next(std::vector<std::string>& fields, const std::string& path) {
  fields.clear();
  if (at_ >= text_.size()) return false;
  recordLine_ = lineNumber_;
  std::string field;
  while (true) {
    // A quote opens a quoted field only as its first character; further in, as in a"b, the other
    // branch keeps it as text.
    if (at_ < text_.size() && text_[at_] == '"') {
      ++at_;
      while (true) {
        if (at_ >= text_.size()) {
          refuse(companion::quoted(path) + " line " + integerText(recordLine_) +
                 ": a quoted field is not closed");
        }
        const char c = text_[at_++];
        if (c == '"') {
          // In "a""b" the quote after a is followed by another, so one is kept and the field goes
          // on, giving a"b.
          if (at_ < text_.size() && text_[at_] == '"') {
            field += '"';
            ++at_;
            continue;
          }
          break;
        }
        // Line feeds inside quotes count too, so that later records are reported at their true
        // line.
        if (c == '\n') ++lineNumber_;
        field += c;
      }
      if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
        refuse(companion::quoted(path) + " line " + integerText(lineNumber_) +
               ": text after the closing quote of a field");
      }
    } else {
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
        field += text_[at_++];
      }
    }
    fields.push_back(std::move(field));
    field.clear();
    if (at_ >= text_.size()) return true;
    const char c = text_[at_++];
    // After a comma the loop runs again even at the end of the text, so "a," gives two fields, the
    // second empty.
    if (c == ',') continue;
    if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
    ++lineNumber_;
    return true;
  }
}

namespace {

constexpr double NOTHING = std::numeric_limits<double>::quiet_NaN();

// The header records recognised, as the statistics program writes them.
bool headerIs(const std::vector<std::string>& header, std::initializer_list<std::string_view> must,
              std::initializer_list<std::string_view> may) {
  // Four required names and three optional ones allow 4 to 7 fields; the lower bound also keeps
  // header[i++] within the header.
  if (header.size() < must.size() || header.size() > must.size() + may.size()) return false;
  std::size_t i = 0;
  for (std::string_view name : must) {
    if (header[i++] != name) return false;
  }
  // The optional columns keep their order; any of them may be left out.
  for (std::string_view name : may) {
    if (i < header.size() && header[i] == name) ++i;
  }
  // Anything unmatched stops i early: lon,lat,mean,years,q reaches 5 of 5 and matches, but ending
  // in q,p it stops at 5 of 6.
  return i == header.size();
}

// Parses one record's fields by column, counted from 0. It holds references to the record and
// path, so it serves only until the next record is read into the same vector.
class Fields {
 public:
  Fields(const std::vector<std::string>& fields, const std::string& path, int64_t line)
      : fields_(fields), path_(path), line_(line) {}

  double number(std::size_t column, bool mayBeEmpty) const {
    const std::string& text = fields_[column];
    if (text.empty()) {
      if (mayBeEmpty) return NOTHING;
      fail(column, "is empty");
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so 1.5x is caught by the end test; it
    // also accepts nan and inf, which isfinite turns away.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
      fail(column, "is not a number");
    }
    return value;
  }
  int32_t year(std::size_t column) const {
    const std::string& text = fields_[column];
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Whole numbers only: 1990.0 stops at the point and is refused.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
      fail(column, "is not a year");
    }
    return value;
  }

 private:
  [[noreturn]] void fail(std::size_t column, std::string_view what) const {
    refuse(companion::quoted(path_) + " line " + integerText(line_) + ": field " +
           integerText(static_cast<int64_t>(column) + 1) + " " +
           companion::quoted(fields_[column]) + " " + std::string(what));
  }
  const std::vector<std::string>& fields_;
  const std::string& path_;
  int64_t line_;
};

}  // namespace

namespace {

enum class Kind { Area, Events, Composite };

// The kind of file a header record is recognised as.
std::optional<Kind> kindOf(const std::vector<std::string>& header) {
  // The area-weighted share with the count share beside it, or (--unweighted) the count share.
  if (headerIs(header, {"year", "cells", "below", "fraction"}, {"count_fraction"}) ||
      headerIs(header, {"year", "cells", "below", "count_fraction"}, {})) {
    return Kind::Area;
  }
  if (headerIs(header, {"start", "end", "years", "severity", "intensity", "peak_year", "peak"},
               {})) {
    return Kind::Events;
  }
  if (headerIs(header, {"lon", "lat", "mean", "years"}, {"against_years", "p", "q"})) {
    return Kind::Composite;
  }
  return std::nullopt;
}

// Longest first line read of a CSV file: far more than any header recognised.
constexpr std::size_t HEAD_LENGTH = 4096;

}  // namespace

bool recognisedHeader(std::string_view line, const std::string& path) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> header;
  try {
    // A line that CsvReader refuses, such as one cut inside a quoted field, must only pass the
    // file over, not end the program.
    return CsvReader(line).next(header, path) && kindOf(header).has_value();
  } catch (const companion::Refusal&) {
    return false;
  }
}

bool readStatsText(std::string_view text, const std::string& path, const std::string& name,
                   StatsFiles& stats) {
  CsvReader reader(text);
  std::vector<std::string> header;
  if (!reader.next(header, path)) return false;
  const std::optional<Kind> recognised = kindOf(header);
  if (!recognised) return false;
  const Kind kind = *recognised;
  switch (kind) {
    case Kind::Area:
      stats.areas.push_back({name, {}, {}});
      break;
    case Kind::Events:
      stats.events.emplace_back(name, std::vector<DroughtEvent>{});
      break;
    case Kind::Composite:
      stats.composites.push_back({name, {}, {}, {}, {}, {}, {}});
      break;
  }
  const std::size_t columns = header.size();
  // p and q are the last columns of a composite when it has them, q after p.
  const auto pColumn =
      static_cast<std::size_t>(std::find(header.begin(), header.end(), "p") - header.begin());
  // A column not found gets the index header.size(), which the tests against columns below read as
  // absent.
  const auto qColumn =
      static_cast<std::size_t>(std::find(header.begin(), header.end(), "q") - header.begin());
  const bool hasP = kind == Kind::Composite && pColumn < columns;
  const bool hasQ = kind == Kind::Composite && qColumn < columns;
  std::vector<std::string> record;
  while (reader.next(record, path)) {
    if (record.size() == 1 && record[0].empty()) continue;  // a blank line
    if (record.size() != columns) {
      refuse(companion::quoted(path) + " line " + integerText(reader.line()) + ": " +
             companion::counted(static_cast<int64_t>(record.size()), "field") +
             " where the header has " + integerText(static_cast<int64_t>(columns)));
    }
    const Fields fields(record, path, reader.line());
    switch (kind) {
      case Kind::Area: {
        AreaSeries& area = stats.areas.back();
        area.years.push_back(fields.year(0));
        // Column 3 is fraction or, in the unweighted form, count_fraction; a count_fraction beside
        // fraction is not read.
        area.fractions.push_back(fields.number(3, true));
        break;
      }
      case Kind::Events:
        stats.events.back().second.push_back({fields.year(0), fields.year(1), fields.year(5)});
        break;
      case Kind::Composite: {
        Composite& composite = stats.composites.back();
        composite.longitudes.push_back(fields.number(0, false));
        composite.latitudes.push_back(fields.number(1, false));
        composite.means.push_back(fields.number(2, true));
        if (hasP) composite.pValues.push_back(fields.number(pColumn, true));
        if (hasQ) composite.qValues.push_back(fields.number(qColumn, true));
        composite.lines.push_back(reader.line());
        break;
      }
    }
  }
  // Reached only once the whole file has been read without a refusal.
  stats.read.push_back(name);
  return true;
}

StatsFiles readStatsFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  StatsFiles stats;
  std::vector<fs::path> paths;
  std::error_code error;
  for (fs::directory_iterator entry(folder.empty() ? "." : folder, error), end;
       !error && entry != end; entry.increment(error)) {
    if (entry->path().extension() == ".csv" && entry->is_regular_file(error)) {
      paths.push_back(entry->path());
    }
  }
  // Directory order is unspecified; sorting makes the page's order repeatable.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    std::ifstream file(path, std::ios::binary);
    // The first line alone, and the rest only when it is a header recognised: a folder may
    // hold CSV files of any size that the page has no use for.
    std::string head;
    head.resize(HEAD_LENGTH);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    // A file shorter than HEAD_LENGTH sets the fail and end bits, which is normal here, so only
    // bad() is tested.
    if (file.bad()) refuse(companion::quoted(path.string()) + " cannot be read");
    const std::size_t lineEnd = head.find('\n');
    if (!recognisedHeader(head.substr(0, lineEnd), path.string())) continue;
    std::ostringstream text;
    text << head;
    // When the first read hit the end, head already holds the whole file.
    if (lineEnd != std::string::npos && !file.eof()) text << file.rdbuf();
    if (file.bad()) refuse(companion::quoted(path.string()) + " cannot be read");
    readStatsText(text.str(), path.string(), path.filename().string(), stats);
  }
  return stats;
}

}  // namespace gridharvest::view
