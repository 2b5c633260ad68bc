// The page's CSV reader and the statistics files it recognises: the input is a CSV file's text.
//
// On every input the target checks:
// - the reader takes the text record by record, each starting on a line of the text, or refuses
//   it naming the file and a line of the text;
// - every record read, written back as RFC 4180 writes it, reads back as the same fields, on the
//   same count of lines;
// - the file is read as a statistics file exactly when its first line alone is recognised, as
//   the page decides which files to read whole;
// - a file read holds, per kind, one of each of its columns a record: as many fractions as
//   years, as many means and latitudes as longitudes, p values for all or none.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/companion.h"
#include "fuzz/fuzzing.h"
#include "view/statsfiles.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;
using namespace gridharvest::view;

namespace {

const std::string PATH = "fuzz.csv";

// The line a refusal names: the number after "'fuzz.csv' line "; -1 without one.
int64_t refusedLine(const std::string& message) {
  const std::string opening = "'" + PATH + "' line ";
  if (message.rfind(opening, 0) != 0) return -1;
  int64_t line = 0;
  std::size_t at = opening.size();
  if (at >= message.size() || message[at] < '0' || message[at] > '9') return -1;
  for (; at < message.size() && message[at] >= '0' && message[at] <= '9'; ++at) {
    line = std::min<int64_t>(line * 10 + (message[at] - '0'), INT32_MAX);
  }
  return line;
}

// A record as RFC 4180 writes it: a field holding a comma, a quote or a line end quoted, its
// quotes doubled; the record ended by CRLF.
std::string written(const std::vector<std::string>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    const std::string& field = fields[i];
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      text += field;
      continue;
    }
    text += '"';
    for (const char c : field) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text + "\r\n";
}

void checkRecords(std::string_view text) {
  const int64_t lines =
      1 + std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r');
  CsvReader reader(text);
  std::vector<std::string> fields;
  try {
    int64_t previous = 0;
    while (reader.next(fields, PATH)) {
      check(reader.line() > previous && reader.line() <= lines, "a record starts on a later line");
      previous = reader.line();
      const std::string again = written(fields);
      CsvReader back(again);
      std::vector<std::string> read;
      check(back.next(read, PATH) && read == fields, "a record written back reads the same");
      check(!back.next(read, PATH), "a record written back is one record");
    }
  } catch (const companion::Refusal& refusal) {
    const int64_t line = refusedLine(refusal.message);
    check(line >= 1 && line <= lines, "a refusal names a line of the text");
  }
}

void checkStatistics(std::string_view text) {
  StatsFiles stats;
  bool read = false;
  try {
    read = readStatsText(text, PATH, PATH, stats);
  } catch (const companion::Refusal& refusal) {
    check(refusedLine(refusal.message) >= 1, "a refusal of a statistics file names its line");
    return;
  }
  // A quoted field that runs over lines is in no header recognised, so the first line alone
  // decides whatever the first record is.
  const std::string_view first = text.substr(0, std::min(text.find('\n'), text.size()));
  check(read == recognisedHeader(first, PATH), "the first line decides what is read");
  check(read == (stats.read.size() == 1), "a file read is named once");
  for (const AreaSeries& area : stats.areas) {
    check(area.years.size() == area.fractions.size(), "a fraction a year");
  }
  for (const Composite& composite : stats.composites) {
    check(
        composite.latitudes.size() == composite.longitudes.size() &&
            composite.means.size() == composite.longitudes.size() &&
            (composite.pValues.empty() || composite.pValues.size() == composite.longitudes.size()),
        "a mean, a position and a p value or none a cell");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRecords(text);
  checkStatistics(text);
  return 0;
}
