/*
 * Asks for a latitude/longitude box at the console and then picks the grid cells inside it. Each
 * edge has its own prompt loop that returns just when the answer is accepted, so askRegion deals
 * only with complete boxes and repeats the whole dialogue until one is confirmed. The listing
 * makes a single pass over the grid file, testing each cell right after it is read, and leaves its
 * results in the shared WorkingTables. Entries and cell numbers there both count from 1.
 */
#include "selection/region.h"

#include "selection/gridfile.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

// Latitudes are answered in a 6-column field, longitudes in a 7-column one, both with two
// implied decimals: 4550 means 45.50, which is why the dialogue asks for "DECIMAL.0" values.
constexpr int LATITUDE_FIELD = 6;
// One column more than a latitude, since -180.00 takes seven characters where -90.00 takes six.
constexpr int LONGITUDE_FIELD = 7;
constexpr int IMPLIED_DECIMALS = 2;

float askLatitude(Console& console, std::string_view prompt) {
  console.output.skip(8).text(prompt).promptEnd();
  return readFixedRealAnswer(console, LATITUDE_FIELD, IMPLIED_DECIMALS);
}

float askMaxLatitude(Console& console) {
  TextOutput& out = console.output;
  for (;;) {
    float value = askLatitude(console, "Enter Max Latitude  [TOP]   ==> ");
    // Written as the valid range, so that a not-a-number answer is refused as well.
    if (value >= -90.0f && value <= 90.0f) return value;
    out.skip(1).text("Invalid latitude: ").real(value, LATITUDE_FIELD, 2).newRecord();
    out.newRecord().skip(8).text("Valid range is 90.0 <-> -90.0").newRecord();
  }
}

// The minimum is checked against the maximum first and against -90 only then, each check with
// its own message; a value that fails neither comparison is accepted as typed.
float askMinLatitude(Console& console, float maxLatitude) {
  TextOutput& out = console.output;
  for (;;) {
    float value = askLatitude(console, "Enter Min Latitude  [BOTTOM]==> ");
    // No test against 90 is needed, because maxLatitude has already passed its own range check.
    // With a maximum of 45.50, an answer of 50.00 is refused here and -95.00 by the next test,
    // while 45.50 itself is accepted.
    if (value > maxLatitude) {
      out.newRecord().skip(8).text("Your Min. Lat is greater than your Max.Lat").newRecord();
      out.skip(8).text(" MAX. LAT =>  ").real(maxLatitude, LATITUDE_FIELD, 2).newRecord();
    } else if (value < -90.0f) {
      out.skip(1).text("Invalid latitude: ").real(value, LATITUDE_FIELD, 2).newRecord();
      out.newRecord();
    } else {
      return value;
    }
    // Both refusals end up here, and the range shown starts at the maximum just entered, not at
    // 90.
    out.skip(8).text("Valid range is").real(maxLatitude, LATITUDE_FIELD, 2).text(" -> -90.0");
    out.newRecord();
  }
}

float askLongitude(Console& console, std::string_view prompt) {
  TextOutput& out = console.output;
  for (;;) {
    out.skip(8).text(prompt).promptEnd();
    float value = readFixedRealAnswer(console, LONGITUDE_FIELD, IMPLIED_DECIMALS);
    // A not-a-number answer fails both comparisons and is asked for again; -180 and 180 themselves
    // pass.
    if (value >= -180.0f && value <= 180.0f) return value;
    out.skip(1).text("Invalid longitude: ").real(value, LONGITUDE_FIELD, 2).newRecord();
    out.newRecord().skip(8).text("Valid range is 180.0 <-> -180.0").newRecord();
  }
}

constexpr std::string_view BOX_HEADING =
    "    Lon.    Lat                                     Lon.     Lat.";

// One horizontal edge of the box: the left corner, the edge, the right corner.
void drawEdge(TextOutput& out, const Region& region, float latitude) {
  // One blank, two 8-column numbers and the slash fill 18 columns, so the corner stands in column
  // 19, in line with the sides that drawRegion writes after skip(18). Change these widths
  // together.
  out.skip(1).real(region.minLongitude, 8, 2).text("/").real(latitude, 8, 2);
  out.text(":------------------------------:");
  out.real(region.maxLongitude, 8, 2).text("/").real(latitude, 8, 2).newRecord();
}

void drawRegion(TextOutput& out, const Region& region) {
  constexpr std::string_view SIDES = ":                              :";
  out.newRecord().skip(1).text("Area defined is :").newRecord();
  out.newRecord().skip(1).text(BOX_HEADING).newRecord();
  drawEdge(out, region, region.maxLatitude);
  for (int i = 0; i < 3; ++i) out.skip(18).text(SIDES).newRecord();
  out.skip(18).text(":        Your Selection        :").newRecord();
  for (int i = 0; i < 3; ++i) out.skip(18).text(SIDES).newRecord();
  drawEdge(out, region, region.minLatitude);
  out.skip(1).text(BOX_HEADING).newRecord();
}

}  // namespace

Region askRegion(Console& console) {
  TextOutput& out = console.output;
  bool confirmed = false;
  for (;;) {
    out.newRecord().skip(4).text("Select the Geographical Range of data to extract").newRecord();
    out.skip(4).text("Enter values as DECIMAL.0 degrees").newRecord();
    Region region{};
    region.maxLatitude = askMaxLatitude(console);
    // Must follow the maximum latitude, which is the upper limit for this answer.
    region.minLatitude = askMinLatitude(console, region.maxLatitude);
    region.maxLongitude = askLongitude(console, "Enter Max Longitude [RIGHT] ==> ");
    region.minLongitude = askLongitude(console, "Enter Min Longitude [LEFT]  ==> ");
    drawRegion(out, region);
    out.newRecord().skip(1).text("Is this ok? [T]rue or [F]alse ==> ").promptEnd();
    // The value passed in is false on every round, since a true answer leaves the loop at once.
    confirmed = readLogicalAnswer(console, confirmed);
    if (confirmed) return region;
  }
}

void listCellsInRegion(WorkingTables& tables, Console& console, const Region& region) {
  TextInput gridFile = openGridFile(tables.options);
  console.output.newRecord().skip(10).text("GRID#   LON.     LAT.   Fyr   lyr").newRecord();
  // A reference, not a copy, so that coordinates stored while the file is being read are seen by
  // the test in the loop.
  const GridTable& grid = tables.gridTable;
  tables.selectionCount = 0;
  int32_t cell = 1;
  while (readGridCell(gridFile, tables, console, cell)) {
    if (isInside(region, grid.longitude[cell], grid.latitude[cell])) {
      // Incrementing first puts the first match in entry 1 and keeps selectionCount equal to the
      // index of the last entry.
      tables.selectionList[++tables.selectionCount] = cell;
      ListRecord(console.output)
          .text(" FOUND> ")
          .integer(cell)
          .real(grid.longitude[cell])
          .real(grid.latitude[cell])
          .end();
    }
    ++cell;
  }
  // The loop stops on the number for which no cell was read: after three cells it is 4 and the
  // count 3, and with no cell at all the count is 0.
  tables.cellCount = cell - 1;
}

}  // namespace gridharvest
