#include "selection/sitefile.h"

#include <array>

#include "selection/gridfile.h"
#include "tables/notices.h"
#include "textio/fixedread.h"
#include "textio/listread.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

// The preview shows this many lines, each cut to this many characters, so that the user can
// count the header lines before saying how many to skip.
constexpr int PREVIEW_LINES = 4;
constexpr int PREVIEW_WIDTH = 35;

void showPreview(TextInput& siteFile, const NameText& name, TextOutput& out) {
  out.newRecord().skip(1).text("---- first 4 lines ---- : ");
  out.text(std::string_view(name.data(), name.size())).newRecord();
  out.newRecord();
  for (int i = 0; i < PREVIEW_LINES; ++i) {
    std::array<char, PREVIEW_WIDTH> line;
    line.fill(' ');
    if (!readTextLine(siteFile, line)) {
      raiseReport(ReportKind::PastEndOfFile, Operation::Read, siteFile.name());
    }
    out.text(std::string_view(line.data(), line.size())).newRecord();
  }
}

// Header lines are skipped whole, whatever they hold; a count of 0 or less skips nothing.
void skipHeader(TextInput& siteFile, int32_t headerCount) {
  std::string_view line;
  for (int32_t i = 0; i < headerCount; ++i) {
    if (!siteFile.nextLine(line)) {
      raiseReport(ReportKind::PastEndOfFile, Operation::Read, siteFile.name());
    }
  }
}

// Sites up to the end of the file; an incomplete last pair is no site. A pair that cannot be
// read ends the run with the report for an unreadable record.
int32_t readSites(TextInput& siteFile, int32_t columnOrder, SiteTable& sites, Console& console) {
  int32_t site = 1;
  for (;; ++site) {
    bool inTable = site <= TABLE_CAPACITY;
    float longitude = inTable ? sites.longitude[site] : 0.0f;
    float latitude = inTable ? sites.latitude[site] : 0.0f;
    ListStatus status = readCoordinatePair(siteFile, columnOrder, longitude, latitude);
    if (status == ListStatus::EndOfInput) break;
    requireItem(status, siteFile);
    if (!inTable) refuseCapacity(console, siteFile.name(), "sites");
    sites.longitude[site] = longitude;
    sites.latitude[site] = latitude;
  }
  return site - 1;
}

}  // namespace

void readSiteFile(WorkingTables& tables, Console& console) {
  TextOutput& out = console.output;
  out.newRecord().skip(1).text("Enter name of coordinate file :> ").promptEnd();
  NameText name;
  name.fill(' ');
  readTextAnswer(console, name);
  TextInput siteFile = TextInput::openFile(trimmedName(name));
  ListRecord(out).end();

  showPreview(siteFile, name, out);

  out.newRecord().skip(1).text("Enter number of Header/Column title lines to skip :> ");
  out.promptEnd();
  int32_t headerCount = readIntegerAnswer(console);
  siteFile.rewind();

  out.newRecord().skip(1).text("Are first two columns  ").newRecord();
  out.skip(1).text("[1] Longitude and Latitude  ").newRecord();
  out.skip(1).text("[2] Latitude  and Longitude  :> ").promptEnd();
  int32_t columnOrder = readIntegerAnswer(console);

  skipHeader(siteFile, headerCount);
  tables.siteCount = readSites(siteFile, columnOrder, tables.siteTable, console);
  siteFile.close();
}

}  // namespace gridharvest
