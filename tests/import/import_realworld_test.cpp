// The real gridharvest-import on layouts that real archives and tools write, which a careless
// reading takes for something they are not: grids on a rotated pole or a projection, time steps
// never written, longitudes past 360 or repeated, CDO's dates as numbers, curvilinear grids,
// atlases inside groups, several candidate variables, classic files cut short and grids of more
// cells than 32 bits count. Each is imported as worked out by hand, or refused with exit status
// 1, a message naming the file and what is wrong, and nothing left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "import/import_testing.h"
#include "testing/files.h"

namespace gridharvest::testing {
namespace {

// The CDL text of the fixture `name` of tests/import, with each `from` replaced by its `to`.
std::string fixtureText(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& edits = {}) {
  std::string text = readWholeFile(std::string(IMPORT_FIXTURES) + "/" + name);
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + name);
    text.replace(at, from.size(), to);
  }
  return text;
}

struct LayoutCase {
  const char* name;
  std::string cdl;
  std::vector<std::string> options;
  const char* grid;            // with the reconstruction file, what a taken file gives
  const char* reconstruction;  // null: the file is refused with `message`
  const char* message = "";
  const char* kind = "nc3";
};

void runLayoutCases(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFolder folder;
    folder.netcdfFromText("a.nc", c.cdl, c.kind);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"a.nc", "a"});
    const ImportResult result = folder.run(arguments);
    if (c.reconstruction == nullptr) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.errors, std::string("gridharvest-import: ") + c.message + "\n");
      EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
      continue;
    }
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(folder.read("a-grid.txt"), c.grid);
    EXPECT_EQ(folder.read("a-recon.txt"), c.reconstruction);
  }
}

// Grids whose coordinates count degrees on another sphere or metres on a map: every cell would
// land elsewhere, so they are refused, named by their grid_mapping or standard_name.
TEST(ImportRealWorld, NonGeographicAndCurvilinearGridsAreRefused) {
  const std::pair<std::string, std::string> noMapping = {
      "    pdsi:grid_mapping = \"rotated_pole\" ;\n", ""};
  runLayoutCases({
      {"rotated pole by its grid_mapping",
       fixtureText("rotated_pole.cdl"),
       {},
       nullptr,
       nullptr,
       "variable pdsi(time, rlat, rlon) of 'a.nc' has a time dimension and two spatial "
       "dimensions, but its grid is not geographic latitude and longitude: its grid_mapping "
       "'rotated_pole' is a rotated_latitude_longitude, and only latitude and longitude grids "
       "are taken; dimensions recognised: time (time), rlat (latitude), rlon (longitude)"},
      {"rotated pole by its standard names",
       fixtureText("rotated_pole.cdl", {noMapping}),
       {"--variable", "pdsi"},
       nullptr,
       nullptr,
       "variable pdsi(time, rlat, rlon) of 'a.nc' holds no yearly grids: its grid is not "
       "geographic latitude and longitude: its coordinate 'rlat' is a grid_latitude (a rotated "
       "pole), and only latitude and longitude grids are taken; dimensions recognised: time "
       "(time), rlat (latitude), rlon (longitude)"},
      // In metres the coordinates are not even taken for latitude and longitude.
      {"projection by its standard names",
       fixtureText("rotated_pole.cdl", {noMapping,
                                        {"grid_latitude\" ;\n    rlat:units = \"degrees\"",
                                         "projection_y_coordinate\" ;\n    rlat:units = \"m\""},
                                        {"grid_longitude\" ;\n    rlon:units = \"degrees\"",
                                         "projection_x_coordinate\" ;\n    rlon:units = \"m\""}}),
       {},
       nullptr,
       nullptr,
       "variable pdsi(time, rlat, rlon) of 'a.nc' has a time dimension and two spatial "
       "dimensions, but its grid is not geographic latitude and longitude: its coordinate "
       "'rlat' is a projection_y_coordinate (a map projection), and only latitude and longitude "
       "grids are taken; dimensions recognised: time (time), rlat (?), rlon (?)"},
      {"projection by its grid_mapping, extended form",
       fixtureText("rotated_pole.cdl", {{"grid_mapping = \"rotated_pole\"",
                                         "grid_mapping = \"rotated_pole: rlat rlon\""},
                                        {"rotated_latitude_longitude", "lambert_conformal_conic"}}),
       {},
       nullptr,
       nullptr,
       "variable pdsi(time, rlat, rlon) of 'a.nc' has a time dimension and two spatial "
       "dimensions, but its grid is not geographic latitude and longitude: its grid_mapping "
       "'rotated_pole' is a lambert_conformal_conic, and only latitude and longitude grids are "
       "taken; dimensions recognised: time (time), rlat (latitude), rlon (longitude)"},
      // A geographic grid that states its datum is taken. 18262 days after 1949-12-01 are
      // 1999-12-01: 50 years of 365 days and the leap days of 1952 to 1996.
      {"latitude_longitude grid_mapping",
       fixtureText("rotated_pole.cdl", {noMapping,
                                        {"    pdsi:coordinates = \"lat lon\" ;\n",
                                         "    pdsi:grid_mapping = \"rotated_pole\" ;\n"},
                                        {"rotated_latitude_longitude", "latitude_longitude"},
                                        {"grid_latitude", "latitude"},
                                        {"grid_longitude", "longitude"}}),
       {},
       "    -4.945    4.935\n"
       "    -4.905    4.935\n"
       "    -4.945    4.895\n"
       "    -4.905    4.895\n",
       " YEAR  variable pdsi, units none, from a.nc; 4 cells; missing = -99.999\n"
       " 1999   3.000   4.000   1.000   2.000\n"},
      {"two-dimensional latitude and longitude",
       fixtureText("two_dimensional.cdl"),
       {},
       nullptr,
       nullptr,
       "variable pdsi(time, y, x) of 'a.nc' has a time dimension and two spatial dimensions, "
       "but its latitude and longitude are two-dimensional, lat(y, x) and lon(y, x): "
       "curvilinear grids are not taken; dimensions recognised: time (time), y (latitude), x "
       "(longitude)"},
      // Dimensions that no name or attribute makes latitude and longitude.
      {"two-dimensional positions on unnamed dimensions",
       fixtureText("two_dimensional.cdl", {{"y = 2", "nj = 2"},
                                           {"x = 2", "ni = 2"},
                                           {"lat(y, x)", "lat(nj, ni)"},
                                           {"lon(y, x)", "lon(nj, ni)"},
                                           {"pdsi(time, y, x)", "pdsi(time, nj, ni)"}}),
       {"--variable", "pdsi"},
       nullptr,
       nullptr,
       "variable pdsi(time, nj, ni) of 'a.nc' holds no yearly grids: its latitude and longitude "
       "are two-dimensional, lat(nj, ni) and lon(nj, ni): curvilinear grids are not taken; "
       "dimensions recognised: time (time), nj (?), ni (?)"},
  });
}

// A time step that holds its variable's mark of "never written" is refused, naming the step;
// no fill number passes for a year.
TEST(ImportRealWorld, TimeStepsAtTheirFillAreRefused) {
  runLayoutCases({
      {"at its _FillValue",
       fixtureText("time_fill.cdl"),
       {},
       nullptr,
       nullptr,
       "time step 2 of the time coordinate 'time' is missing (its _FillValue, -999.000): every "
       "step of a yearly atlas needs its time"},
      {"at its missing_value",
       fixtureText("time_fill.cdl", {{"time:_FillValue", "time:missing_value"}, {"_,", "-999,"}}),
       {},
       nullptr,
       nullptr,
       "time step 2 of the time coordinate 'time' is missing (its missing_value, -999.000): "
       "every step of a yearly atlas needs its time"},
      {"at the library's default fill",
       fixtureText("time_fill.cdl", {{"int time(time)", "float time(time)"},
                                     {"    time:_FillValue = -999 ;\n", ""}}),
       {},
       nullptr,
       nullptr,
       "time step 2 of the time coordinate 'time' is missing (the netCDF default fill, "
       "9.969210E+36): every step of a yearly atlas needs its time"},
      // A number that is no mark of its variable is a year like any other.
      {"a year that the _FillValue is not",
       fixtureText("time_fill.cdl", {{"_FillValue = -999", "_FillValue = -1"}, {"_,", "-999,"}}),
       {"--years", "1850/1852"},
       "  -105.00   40.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 1 cell; missing = -99.999\n"
       " 1850   1.000\n"
       " 1851 -99.999\n"
       " 1852   3.000\n"},
  });
}

// Longitudes as archives serve them: past 360 where the axis says it repeats, and a column
// repeated a whole turn on, taken once when it repeats its values and refused otherwise.
TEST(ImportRealWorld, ModuloAndCyclicLongitudes) {
  runLayoutCases({
      // 200 and 300 are -160 and -60; 380.5 is 20.5.
      {"modulo axis past 360",
       fixtureText("modulo_longitudes.cdl"),
       {},
       "  -160.00  -10.00\n"
       "   -60.00  -10.00\n"
       "    20.50  -10.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 3 cells; missing = -99.999\n"
       " 1900   1.000   2.000   3.000\n"},
      {"past 360 without modulo",
       fixtureText("modulo_longitudes.cdl", {{"    lon:modulo = 360. ;\n", ""}}),
       {},
       nullptr,
       nullptr,
       "the longitude coordinate 'lon' holds 380.500 at position 3, which is no longitude (-360 "
       "to 360 degrees)"},
      {"modulo of no whole turn",
       fixtureText("modulo_longitudes.cdl", {{"modulo = 360.", "modulo = 180."}}),
       {},
       nullptr,
       nullptr,
       "the longitude coordinate 'lon' has a modulo of 180.000, and longitudes repeat every 360 "
       "degrees"},
      // Ferret's blank text is a modulo of 360.
      {"modulo as a text",
       fixtureText("modulo_longitudes.cdl", {{"modulo = 360.", "modulo = \" \""}}),
       {"--region", "0/30/-20/0"},
       "    20.50  -10.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 1 cell; missing = -99.999\n"
       " 1900   3.000\n"},
      // 240 is -120; the column at 360 repeats the one at 0 and goes. North first.
      {"cyclic column 0 and 360",
       fixtureText("cyclic_column.cdl"),
       {},
       "  -120.00   20.00\n"
       "     0.00   20.00\n"
       "   120.00   20.00\n"
       "  -120.00   10.00\n"
       "     0.00   10.00\n"
       "   120.00   10.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 6 cells; missing = -99.999\n"
       " 1700   6.000 -99.999   5.000   3.000   1.000   2.000\n"
       " 1701  12.000  10.000  11.000   9.000   7.000   8.000\n"},
      // 180 repeats -180, which is kept as the grid's west end.
      {"cyclic column -180 and 180",
       fixtureText("cyclic_column.cdl", {{"0, 120, 240, 360", "-180, -60, 60, 180"}}),
       {},
       "  -180.00   20.00\n"
       "   -60.00   20.00\n"
       "    60.00   20.00\n"
       "  -180.00   10.00\n"
       "   -60.00   10.00\n"
       "    60.00   10.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 6 cells; missing = -99.999\n"
       " 1700 -99.999   5.000   6.000   1.000   2.000   3.000\n"
       " 1701  10.000  11.000  12.000   7.000   8.000   9.000\n"},
      {"cyclic column with another value",
       fixtureText("cyclic_column.cdl", {{"10, 11, 12, 10 ;", "10, 11, 12, 10.5 ;"}}),
       {},
       nullptr,
       nullptr,
       "the longitude coordinate 'lon' gives the positions 1 and 4 one meridian (0.000000 and "
       "360.000 degrees), and their values differ: 10.0000 and 10.5000 at latitude 20.0000 in "
       "the year 1701"},
      // A value in one column and none in its twin is a difference too.
      {"cyclic column with a value missing",
       fixtureText("cyclic_column.cdl", {{"-99, 5, 6, -99", "-99, 5, 6, 4"}}),
       {},
       nullptr,
       nullptr,
       "the longitude coordinate 'lon' gives the positions 1 and 4 one meridian (0.000000 and "
       "360.000 degrees), and their values differ: no value and 4.00000 at latitude 20.0000 in "
       "the year 1700"},
      // Only the region's columns are compared: the column at 0 is cut, its twin with it.
      {"cyclic column cut by the region",
       fixtureText("cyclic_column.cdl", {{"10, 11, 12, 10 ;", "10, 11, 12, 10.5 ;"}}),
       {"--region", "100/130/0/30"},
       "   120.00   20.00\n"
       "   120.00   10.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 1700   5.000   2.000\n"
       " 1701  11.000   8.000\n"},
  });
}

// CDO's absolute time axis: each value a date YYYYMMDD.fraction, read as that date's year.
TEST(ImportRealWorld, CdoAbsoluteTime) {
  runLayoutCases({
      {"days as dates",
       fixtureText("cdo_absolute_time.cdl"),
       {},
       "  -100.00   35.00\n"
       "   -99.00   35.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 1850   1.000   2.000\n"
       " 1851   3.000   4.000\n"
       " 1852 -99.999 -99.999\n"
       " 1853   5.000   6.000\n"},
      {"months as numbers",
       fixtureText("cdo_absolute_time.cdl",
                   {{"day as %Y%m%d.%f", "month as %Y%m.%f"},
                    {"18501231.75, 18510701.5, 18530101", "185012.5, 185107, 185301"}}),
       {"--years", "1851/1853"},
       "  -100.00   35.00\n"
       "   -99.00   35.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 1851   3.000   4.000\n"
       " 1852 -99.999 -99.999\n"
       " 1853   5.000   6.000\n"},
      {"a day that its month does not have",
       fixtureText("cdo_absolute_time.cdl", {{"18510701.5", "18510229"}}),
       {},
       nullptr,
       nullptr,
       "time step 2 (1.851023E+07 day as %Y%m%d.%f) gives no year that fits the reconstruction "
       "file's 5-column year field"},
  });
}

// Which variable: several candidates are listed unless --variable names one; a file whose
// variables lie only inside groups says so and names them.
TEST(ImportRealWorld, CandidatesAndGroups) {
  runLayoutCases({
      {"atlas beside its ensemble",
       fixtureText("several_candidates.cdl"),
       {},
       nullptr,
       nullptr,
       "several variables of 'a.nc' have a time dimension and two spatial dimensions: "
       "pdsi(time, lat, lon), pdsi_members(member, time, lat, lon); choose one with --variable "
       "NAME"},
      {"the atlas named",
       fixtureText("several_candidates.cdl"),
       {"--variable", "pdsi"},
       "  -100.00   40.00\n"
       "   -99.00   40.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 1900   1.000   2.000\n"
       " 1901   3.000   4.000\n"},
      {"a member named",
       fixtureText("several_candidates.cdl"),
       {"--variable", "pdsi_members", "--select", "member=2"},
       "  -100.00   40.00\n"
       "   -99.00   40.00\n",
       " YEAR  variable pdsi_members, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 1900  21.000  22.000\n"
       " 1901  23.000  24.000\n"},
      {"only inside groups",
       fixtureText("groups.cdl"),
       {},
       nullptr,
       nullptr,
       "'a.nc' holds its variables only inside groups (/reconstruction, "
       "/reconstruction/members), and variables inside groups are not taken",
       "nc4"},
      {"named but inside a group",
       fixtureText("groups.cdl"),
       {"--variable", "pdsi"},
       nullptr,
       nullptr,
       "no variable 'pdsi' in 'a.nc'; its variables: none; variables inside its groups "
       "(/reconstruction, /reconstruction/members) are not taken",
       "nc4"},
  });
}

// A classic file cut anywhere in its values is refused before anything is read: the netCDF
// library reads the values that are not there as fills, and 26 of 50 years of a cut atlas
// once came out as zeros. The declared length is the whole file ncgen writes, whose last
// value ends it; the uncut file imports whole.
TEST(ImportRealWorld, ClassicFilesCutShortAreRefused) {
  for (const char* kind : {"nc3", "nc6", "nc5"}) {
    SCOPED_TRACE(kind);
    ImportFolder folder;
    folder.netcdfFromFixture("whole.nc", "records_classic.cdl", kind);
    const std::string whole = folder.read("whole.nc");
    const ImportResult taken = folder.run({"whole.nc", "whole"});
    ASSERT_EQ(taken.exitStatus, 0) << taken.errors;
    EXPECT_EQ(folder.read("whole-recon.txt"),
              " YEAR  variable pdsi, units none, from whole.nc; 4 cells; missing = -99.999\n"
              " 1800   3.000   4.000   1.000   2.000\n"
              " 1801   7.000   8.000   5.000   6.000\n"
              " 1802  11.000  12.000   9.000  10.000\n");
    // Inside the last value; the last record gone; half of the values gone; only the
    // coordinates before the records left.
    const std::size_t values = 12 * 4 + 3 * 4;  // the records: pdsi and time
    for (std::size_t cut : {std::size_t{1}, std::size_t{20}, values / 2, values}) {
      SCOPED_TRACE(cut);
      const std::size_t length = whole.size() - cut;
      writeWholeFile(folder.path() / "a.nc", whole.substr(0, length));
      const ImportResult result = folder.run({"a.nc", "a"});
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.errors, "gridharvest-import: 'a.nc' is cut short: it holds " +
                                   std::to_string(length) + " bytes, and its header declares " +
                                   std::to_string(whole.size()) +
                                   " (the values of the variable 'pdsi' end there)\n");
      EXPECT_FALSE(std::filesystem::exists(folder.path() / "a-recon.txt"));
    }
  }
}

// A grid of 50000 by 50000 cells is refused with its true count, which 32 bits do not hold.
// netCDF-4 leaves the unwritten values out, so the file stays small.
TEST(ImportRealWorld, GridBeyondTheLimitIsRefusedWithItsTrueCount) {
  constexpr int SIDE = 50000;
  std::string latitudes, longitudes;
  for (int i = 0; i < SIDE; ++i) {
    const std::string separator = i + 1 < SIDE ? ", " : " ;\n";
    latitudes += std::to_string(-89.0 + i * 0.0035) + separator;
    longitudes += std::to_string(-179.0 + i * 0.007) + separator;
  }
  const std::string cdl =
      "netcdf huge {\ndimensions:\n  time = 1 ;\n  lat = 50000 ;\n  lon = 50000 ;\nvariables:\n"
      "  int time(time) ;\n  double lat(lat) ;\n  double lon(lon) ;\n"
      "  float pdsi(time, lat, lon) ;\n    pdsi:_ChunkSizes = 1, 1000, 1000 ;\n"
      "data:\n  time = 1900 ;\n  lat = " +
      latitudes + "  lon = " + longitudes + "}\n";
  ImportFolder folder;
  folder.netcdfFromText("a.nc", cdl, "nc4");
  const ImportResult result = folder.run({"a.nc", "a"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "gridharvest-import: the grid holds 2500000000 cells over 1 time step, more values "
            "than can be held to find the cells with values; cut the cells with --region "
            "WEST/EAST/SOUTH/NORTH or the years with --years FIRST/LAST\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
}

}  // namespace
}  // namespace gridharvest::testing
