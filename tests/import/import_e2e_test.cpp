// The real gridharvest-import on netCDF files made by ncgen: every file kind and layout, the
// calendars, the cuts, every refusal with its message and exit status (and nothing left behind),
// the capacity of gridharvest, and a round trip through a whole gridharvest run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "import/import_testing.h"
#include "selection/gridfile.h"
#include "series/reconstruction.h"
#include "testing/program_run.h"

namespace gridharvest::testing {
namespace {

// Runs the real gridharvest-import on small netCDF files and compares its exit status, messages
// and output files with expected text. Most tests are tables of cases walked by a loop, and each
// case gets its own ImportFolder, so nothing from one import can influence the next. Input comes
// either from a CDL fixture or from CDL text put together by oneCellAtlas and timeUnits, which
// supply the smallest atlas that still has a time, a latitude and a longitude. Directory listings
// are compared as well as contents, because a refused import must leave the folder as it was. The
// last test feeds the imported pair of files to gridharvest itself and reads the values back from
// its table.
const std::vector<std::string> OUTPUTS = {"a-grid.txt", "a-recon.txt"};

// Joined with blanks: "1850 1851".
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  // The blank goes in front of a word, and only once there is text before it, so the result has no
  // blank at either end and can be compared directly with a literal such as "1500 1501 1502 1503".
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The years of the records of a reconstruction file, as written in their field.
std::string recordYears(const std::string& reconstruction) {
  std::istringstream lines(reconstruction);
  std::string line;
  std::getline(lines, line);  // the header
  std::vector<std::string> years;
  while (std::getline(lines, line)) {
    // The year is cut out by column, not by splitting at blanks, because a wide value may touch
    // it: in " 18539999.999-999.999" the first five columns are the year 1853 and the rest is two
    // values of eight columns.
    std::string year = line.substr(0, YEAR_WIDTH);
    // Strips the padding on the left, so " 1850" becomes "1850". A field of blanks only would
    // become an empty string, since erasing up to npos clears everything.
    year.erase(0, year.find_first_not_of(' '));
    years.push_back(year);
  }
  return joined(years);
}

// A grid of one cell at 40N 105W with the given time coordinate and values.
std::string oneCellAtlas(const std::string& timeAttributes, const std::string& times,
                         const std::string& values, const std::string& variableAttributes = "",
                         const std::string& timeType = "double") {
  // The length of the time dimension follows from the list itself: "1850, 1851" has one comma and
  // so two steps. With a single cell, the list of values needs as many entries as the list of
  // times.
  const std::size_t steps =
      static_cast<std::size_t>(std::count(times.begin(), times.end(), ',')) + 1;
  // Both attribute arguments are pasted in as they are, so they must be complete CDL lines ending
  // in a newline. The time variable is a double by default, which lets cases use fractions such as
  // 1850.5 or 15.5.
  return "netcdf one {\n"
         "dimensions:\n  time = " +
         std::to_string(steps) +
         " ;\n  lat = 1 ;\n  lon = 1 ;\n"
         "variables:\n"
         "  " +
         timeType + " time(time) ;\n" + timeAttributes +
         "  float lat(lat) ;\n    lat:units = \"degrees_north\" ;\n"
         "  float lon(lon) ;\n    lon:units = \"degrees_east\" ;\n"
         "  float pdsi(time, lat, lon) ;\n    pdsi:units = \"1\" ;\n" +
         variableAttributes + "data:\n  time = " + times +
         " ;\n  lat = 40 ;\n  lon = -105 ;\n  pdsi = " + values + " ;\n}\n";
}

std::string timeUnits(const std::string& units, const std::string& calendar = "") {
  // The result is a ready line for the variables section, indented and ended as oneCellAtlas
  // expects. The units go between quotes unescaped, so they must not contain a double quote.
  std::string text = "    time:units = \"" + units + "\" ;\n";
  // An empty calendar writes no attribute at all, which is how cases test the importer's behaviour
  // when the file names no calendar.
  if (!calendar.empty()) text += "    time:calendar = \"" + calendar + "\" ;\n";
  return text;
}

// One successful import: the fixture, the netCDF format to build it in, the options to put before
// the operands, and the complete text expected in the grid and reconstruction files.
struct LayoutCase {
  const char* fixture;
  const char* kind;
  std::vector<std::string> options;
  const char* grid;
  const char* reconstruction;
};

TEST(ImportLayouts, EachFileKindLayoutPackingAndFill) {
  const LayoutCase cases[] = {
      {"classic_noleap.cdl",
       "nc3",
       {},
       "  -110.00   30.50\n"
       "  -109.50   30.50\n"
       "  -110.00   30.00\n"
       "  -109.50   30.00\n",
       " YEAR  variable pdsi, units 1, from a.nc; 4 cells; missing = -99.999\n"
       " 1850  -1.500 -99.999   1.000   2.000\n"
       " 1851   2.250  -2.125   3.000   4.000\n"
       " 1852 -99.999 -99.999 -99.999 -99.999\n"  // a year without a step
       " 18539999.999-999.999   0.001   0.000\n"},
      {"offset64_packed.cdl",
       "nc6",
       {},
       "  -105.25   40.25\n"
       "  -104.75   40.25\n"
       "  -105.25   39.75\n",
       " YEAR  variable pdsi, units PDSI units, from a.nc; 3 cells; missing = -99.999\n"
       " 1500   2.500 -19.500 -99.999\n"
       " 1501   1.500  20.500  -1.000\n"
       " 1502 -99.999   0.500 -99.999\n"},
      {"netcdf4_deflate.cdl",
       "nc4",
       {},
       "  -179.50  -20.00\n"
       "  -178.50  -20.00\n"
       "   179.50  -20.00\n"
       "  -179.50  -20.50\n"
       "  -178.50  -20.50\n"
       "   179.50  -20.50\n",
       " YEAR  variable p, units 1, from a.nc; 6 cells; missing = -99.999\n"
       " 1850  -4.000  -5.000  -3.000   1.500   2.500   0.500\n"
       " 1851  -7.000  -8.000  -6.000  -1.500 -99.999  -0.500\n"
       " 1852  -9.000  -2.000 -99.999 -10.000  10.000   7.250\n"},
      // Cuts: a box across the 180th meridian, and a span of years.
      {"netcdf4_deflate.cdl",
       "nc4",
       {"--region", "179/-179/-21/-20.25", "--years", "1851/1860"},
       "  -179.50  -20.50\n"
       "   179.50  -20.50\n",
       " YEAR  variable p, units 1, from a.nc; 2 cells; missing = -99.999\n"
       " 1851  -1.500  -0.500\n"
       " 1852 -10.000   7.250\n"},
      {"classic_noleap.cdl",
       "nc3",
       {"--region=-109.75/-100/0/90", "--years=1853/1853"},
       "  -109.50   30.50\n"
       "  -109.50   30.00\n",
       " YEAR  variable pdsi, units 1, from a.nc; 2 cells; missing = -99.999\n"
       " 1853-999.999   0.000\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    ImportFolder folder;
    folder.netcdfFromFixture("a.nc", c.fixture, c.kind);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"a.nc", "a"});
    const ImportResult result = folder.run(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-grid.txt", "a-recon.txt", "a.nc"}));
    EXPECT_EQ(folder.read("a-grid.txt"), c.grid);
    EXPECT_EQ(folder.read("a-recon.txt"), c.reconstruction);
  }
}

// One time coordinate and the years expected from it. The expected years can outnumber the steps,
// because years without a step between the first and the last get a record as well.
struct CalendarCase {
  const char* units;
  const char* calendar;
  const char* times;
  const char* years;  // of the records written
};

TEST(ImportCalendars, EachStepBecomesTheYearThatHoldsIt) {
  // The day counts sit on year boundaries where possible. Standard 1900 has 365 days, so day 364
  // is its last and day 365 is 1 January 1901; in the julian calendar 1900 is a leap year and the
  // new year starts at day 366. For 1582-10-04 the next day is 15 October, which puts 31 December
  // at day 78 and 1 January 1583 at day 79; without the gap, day 79 would still lie in 1582. The
  // hours 4380 and 13140 are 182.5 and 547.5 days, the middle of 1850 and of 1851.
  const CalendarCase cases[] = {
      {"years", "", "1500, 1501, 1503", "1500 1501 1502 1503"},
      {"years since 0000-01-01", "", "1850.5, 1851.5", "1850 1851"},
      {"months since 1850-01-01", "360_day", "6, 18", "1850 1851"},
      {"days since 1900-01-01", "standard", "0, 365", "1900 1901"},
      {"days since 1900-01-01", "gregorian", "364, 365", "1900 1901"},
      {"days since 1900-01-01", "proleptic_gregorian", "0, 365", "1900 1901"},
      {"days since 1900-01-01", "julian", "0, 366", "1900 1901"},  // 1900 is leap
      {"days since 1900-01-01", "noleap", "0, 365", "1900 1901"},
      {"days since 1900-01-01", "365_day", "0, 730", "1900 1901 1902"},
      {"days since 1900-01-01", "all_leap", "0, 366", "1900 1901"},
      {"days since 1900-01-01", "366_day", "365, 366", "1900 1901"},
      {"days since 1900-01-01", "360_day", "359, 360", "1900 1901"},
      // The spellings of data libraries, in any case.
      {"months since 1960-01-01", "360", "6, 18", "1960 1961"},
      {"days since 1900-01-01", "365", "364, 365", "1900 1901"},
      {"days since 1900-01-01", "366", "365, 366", "1900 1901"},
      {"days since 1900-01-01", "NoLeap", "364, 365", "1900 1901"},
      {"days since 1900-01-01", "Standard", "364, 365", "1900 1901"},
      {"days since 1900-01-01", "360_DAY", "359, 360", "1900 1901"},
      {"days since 1582-10-04", "standard", "0, 79", "1582 1583"},  // ten days left out
      {"hours since 1850-01-01 00:00:00", "", "4380, 13140", "1850 1851"},
      {"days since 1851-01-01", "", "-182, 182", "1850 1851"},  // before the reference
  };
  for (const CalendarCase& c : cases) {
    SCOPED_TRACE(std::string(c.units) + " " + c.calendar);
    ImportFolder folder;
    const std::size_t steps =
        static_cast<std::size_t>(std::count(c.times, c.times + std::strlen(c.times), ',')) + 1;
    std::string values;
    // Gives step i the value i, so no step is absent and the import cannot be refused for lack of
    // values.
    for (std::size_t i = 0; i < steps; ++i) values += (i > 0 ? ", " : "") + std::to_string(i);
    folder.netcdfFromText("a.nc", oneCellAtlas(timeUnits(c.units, c.calendar), c.times, values));
    const ImportResult result = folder.run({"a.nc", "a"});
    // An assertion, because there is no reconstruction file to read after a failed import. It
    // leaves the whole test, so later cases do not run once one fails here.
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(recordYears(folder.read("a-recon.txt")), c.years);
  }
}

// One import that must fail. The texts are strings, not literals, because most are composed: the
// CDL by oneCellAtlas, the usage messages by appending USAGE.
struct RefusalCase {
  const char* name;
  std::string cdl;  // empty: no netCDF file is made
  std::vector<std::string> arguments;
  int exitStatus;
  std::string message;  // standard error, whole
};

const std::string USAGE =
    "usage: gridharvest-import [--variable NAME] [--region WEST/EAST/SOUTH/NORTH]\n"
    "                          [--years FIRST/LAST] [--select DIM=INDEX]... [--force]\n"
    "                          INPUT.nc PREFIX\n"
    "       gridharvest-import -h | --help | --version\n";

std::vector<RefusalCase> refusalCases() {
  const std::string plain = oneCellAtlas(timeUnits("years"), "1850, 1851", "1, 2");
  const std::string twoGrids =
      "netcdf two {\ndimensions:\n  time = 1 ;\n  lat = 1 ;\n  lon = 1 ;\nvariables:\n"
      "  int time(time) ;\n  float lat(lat) ;\n  float lon(lon) ;\n"
      "  float pdsi(time, lat, lon) ;\n  float error(time, lat, lon) ;\n"
      "data:\n  time = 1850 ;\n lat = 40 ;\n lon = -105 ;\n pdsi = 1 ;\n error = 2 ;\n}\n";
  const std::string noGrid =
      "netcdf none {\ndimensions:\n  time = 1 ;\n  station = 2 ;\nvariables:\n"
      "  int time(time) ;\n  float pdsi(time, station) ;\n"
      "data:\n  time = 1850 ;\n pdsi = 1, 2 ;\n}\n";
  return {
      {"no arguments",
       "",
       {},
       2,
       "gridharvest-import: the input file and the output prefix are both needed\n" + USAGE},
      {"unknown option",
       plain,
       {"--verbose", "a.nc", "a"},
       2,
       "gridharvest-import: unknown option '--verbose'\n" + USAGE},
      {"option without value",
       plain,
       {"a.nc", "a", "--years"},
       2,
       "gridharvest-import: --years needs a value\n" + USAGE},
      {"three operands",
       plain,
       {"a.nc", "a", "b"},
       2,
       "gridharvest-import: too many arguments: 'b'\n" + USAGE},
      {"region unreadable",
       plain,
       {"--region", "-130/-60/20", "a.nc", "a"},
       2,
       "gridharvest-import: --region takes WEST/EAST/SOUTH/NORTH in degrees, such as "
       "-130/-60/20/55, not '-130/-60/20'\n" +
           USAGE},
      {"region 0..360",
       plain,
       {"--region", "230/300/20/55", "a.nc", "a"},
       2,
       "gridharvest-import: --region longitudes run from -180 to 180 (west negative): "
       "'230/300/20/55'\n" +
           USAGE},
      {"region upside down",
       plain,
       {"--region", "-130/-60/55/20", "a.nc", "a"},
       2,
       "gridharvest-import: --region latitudes run from -90 to 90, south not above north: "
       "'-130/-60/55/20'\n" +
           USAGE},
      {"years unreadable",
       plain,
       {"--years", "1500", "a.nc", "a"},
       2,
       "gridharvest-import: --years takes FIRST/LAST, such as 1500/2000, not '1500'\n" + USAGE},
      {"years in the old form",
       plain,
       {"--years", "1500,2000", "a.nc", "a"},
       2,
       "gridharvest-import: --years '1500,2000': a range is written FIRST/LAST: 1500/2000\n" +
           USAGE},
      {"years reversed",
       plain,
       {"--years", "2000/1500", "a.nc", "a"},
       2,
       "gridharvest-import: --years '2000/1500': the first year comes after the last\n" + USAGE},
      {"years given twice",
       plain,
       {"--years", "1850/1851", "a.nc", "--years=1850/1850", "a"},
       2,
       "gridharvest-import: option '--years' given twice\n" + USAGE},
      {"a folder to read",
       plain,
       {"-d", ".", "a.nc", "a"},
       2,
       "gridharvest-import: unknown option '-d'\n" + USAGE},
      {"missing input",
       "",
       {"absent.nc", "a"},
       1,
       "gridharvest-import: error opening 'absent.nc': No such file or directory\n"},
      {"several grids",
       twoGrids,
       {"a.nc", "a"},
       1,
       "gridharvest-import: several variables of 'a.nc' have a time dimension and two spatial "
       "dimensions: pdsi(time, lat, lon), error(time, lat, lon); choose one with --variable "
       "NAME\n"},
      {"no grid",
       noGrid,
       {"a.nc", "a"},
       1,
       "gridharvest-import: no variable of 'a.nc' has a time dimension and two spatial "
       "dimensions (latitude and longitude) with coordinate variables; variables: "
       "pdsi(time, station); dimensions recognised: time (time), station (?)\n"},
      {"unknown variable",
       plain,
       {"--variable", "scpdsi", "a.nc", "a"},
       1,
       "gridharvest-import: no variable 'scpdsi' in 'a.nc'; its variables: time, lat, lon, pdsi\n"},
      {"variable no grid",
       plain,
       {"--variable", "lat", "a.nc", "a"},
       1,
       "gridharvest-import: variable lat(lat) of 'a.nc' holds no yearly grids: it has 1 "
       "dimensions, not three; dimensions recognised: time (time), lat (latitude), lon "
       "(longitude)\n"},
      {"unknown calendar",
       oneCellAtlas(timeUnits("days since 1850-01-01", "lunar"), "0", "1"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: the calendar 'lunar' of the time coordinate 'time' is none of "
       "standard, gregorian, proleptic_gregorian, julian, noleap, 365_day, 365, all_leap, "
       "366_day, 366, 360_day, 360\n"},
      {"unknown units",
       oneCellAtlas(timeUnits("years BP"), "100", "1"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: the units 'years BP' of the time coordinate 'time' are neither years "
       "nor \"UNIT since DATE\" with UNIT years, months, days, hours, minutes or seconds\n"},
      {"bad reference date",
       oneCellAtlas(timeUnits("days since 1850-02-30", "noleap"), "0", "1"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: the reference date in the units 'days since 1850-02-30' of the time "
       "coordinate 'time' is no date of its calendar\n"},
      {"monthly",
       oneCellAtlas(timeUnits("days since 1850-01-01", "noleap"), "15.5, 45, 74.5", "1, 2, 3"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: time steps 1 and 2 both fall in the year 1850: the atlas is "
       "sub-annual (for example monthly), and only yearly data with one time step a year can "
       "be imported\n"},
      {"year too wide",
       oneCellAtlas(timeUnits("years"), "1850, 100000", "1, 2"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: time step 2 (100000. years) gives no year that fits the "
       "reconstruction file's 5-column year field\n"},
      {"value too wide",
       oneCellAtlas(timeUnits("years"), "1850, 1851", "1, 10000"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: the value 10000.0 of the variable 'pdsi' at cell 1 (longitude "
       "-105.000, "
       "latitude 40.0000) "
       "in the year 1851 does not fit the reconstruction file's field of 8 columns with 3 "
       "decimals (-999.999 to 9999.999)\n"},
      {"negative too wide",
       oneCellAtlas(timeUnits("years"), "1850", "-999.9996"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: the value -1000.00 of the variable 'pdsi' at cell 1 (longitude "
       "-105.000, "
       "latitude 40.0000) "
       "in the year 1850 does not fit the reconstruction file's field of 8 columns with 3 "
       "decimals (-999.999 to 9999.999)\n"},
      {"infinite value",
       oneCellAtlas(timeUnits("years"), "1850", "Infinityf"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: the value INF of the variable 'pdsi' at cell 1 (longitude -105.000, "
       "latitude 40.0000) "
       "in the year 1850 does not fit the reconstruction file's field of 8 columns with 3 "
       "decimals (-999.999 to 9999.999)\n"},
      {"years cut everything",
       plain,
       {"--years", "1900/1950", "a.nc", "a"},
       1,
       "gridharvest-import: no time step lies in the years 1900 to 1950 of --years; the atlas "
       "covers 1850 to 1851\n"},
      {"region cut everything",
       plain,
       {"--region", "0/10/0/10", "a.nc", "a"},
       1,
       "gridharvest-import: no cell of the grid lies inside the region of --region\n"},
      {"all absent",
       oneCellAtlas(timeUnits("years"), "1850, 1851", "-99, NaNf",
                    "    pdsi:missing_value = -99.f ;\n"),
       {"a.nc", "a"},
       1,
       "gridharvest-import: no cell of the variable 'pdsi' has a value in the years imported "
       "(1850 to 1851)\n"},
  };
}

TEST(ImportRefusals, EachWithItsMessageAndStatusAndNothingWritten) {
  for (const RefusalCase& c : refusalCases()) {
    SCOPED_TRACE(c.name);
    ImportFolder folder;
    // The listing expected after the run: empty when the case makes no input file, otherwise just
    // the input.
    std::vector<std::string> before;
    if (!c.cdl.empty()) {
      folder.netcdfFromText("a.nc", c.cdl);
      before = {"a.nc"};
    }
    const ImportResult result = folder.run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // Compared whole, so extra warnings or a changed word fail the case.
    EXPECT_EQ(result.errors, c.message);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(folder.names(), before);  // no output and no temporary file
  }
}

TEST(ImportRefusals, FileThatIsNoNetcdf) {
  ImportFolder folder;
  folder.write("a.nc", "lon lat\n-105 40\n");
  const ImportResult result = folder.run({"a.nc", "a"});
  EXPECT_EQ(result.exitStatus, 1);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  // The reason that follows the colon is left open.
  EXPECT_EQ(result.errors.rfind("gridharvest-import: error opening 'a.nc': ", 0), 0u)
      << result.errors;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
}

TEST(ImportSafety, ExistingOutputsAreKeptUnlessForced) {
  ImportFolder folder;
  folder.netcdfFromText("a.nc", oneCellAtlas(timeUnits("years"), "1850", "1.5"));
  folder.write("a-recon.txt", "older\n");
  ImportResult result = folder.run({"a.nc", "a"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "gridharvest-import: 'a-recon.txt' exists; it was kept (use --force to replace "
            "it)\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-recon.txt", "a.nc"}));
  EXPECT_EQ(folder.read("a-recon.txt"), "older\n");

  result = folder.run({"--force", "a.nc", "a"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(folder.read("a-recon.txt"),
            " YEAR  variable pdsi, units 1, from a.nc; 1 cell; missing = -99.999\n"
            " 1850   1.500\n");
  EXPECT_EQ(folder.read("a-grid.txt"), "  -105.00   40.00\n");
}

TEST(ImportSafety, OutputIntoAMissingFolderIsRefused) {
  ImportFolder folder;
  folder.netcdfFromText("a.nc", oneCellAtlas(timeUnits("years"), "1850", "1.5"));
  // The folder part of the prefix does not exist. The importer must report this and not create the
  // folder.
  const ImportResult result = folder.run({"a.nc", "absent/a"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "gridharvest-import: cannot create 'absent/a-grid.txt': No such file or directory\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
}

TEST(ImportOptions, HelpAndVersion) {
  ImportFolder folder;
  ImportResult result = folder.run({"--help"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output.rfind(USAGE, 0), 0u);
  EXPECT_NE(result.output.find("--force"), std::string::npos);
  EXPECT_NE(result.output.find("--years F/L"), std::string::npos);
  EXPECT_EQ(folder.run({"-h"}).output, result.output);
  result = folder.run({"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "gridharvest-import " GRIDHARVEST_VERSION "\n");
  EXPECT_TRUE(folder.names().empty());
}

// Coordinates that need more than two decimals are written with as many as they need.
TEST(ImportGrid, CoordinatesReadBackExactly) {
  ImportFolder folder;
  // The longitude 359.9375 lies east of 180 and is written as 359.9375 - 360 = -0.0625, which
  // needs four decimals. The other coordinates are then written with four as well, so 40.125
  // appears as 40.1250. These fractions are exact in binary, so no rounding blurs the comparison.
  // The time variable has no units, and 1850 is still taken as the year.
  const std::string cdl =
      "netcdf fine {\ndimensions:\n  time = 1 ;\n  lat = 2 ;\n  lon = 1 ;\nvariables:\n"
      "  int time(time) ;\n  double lat(lat) ;\n  double lon(lon) ;\n"
      "  float pdsi(time, lat, lon) ;\n"
      "data:\n  time = 1850 ;\n lat = 40.125, 40.0625 ;\n lon = 359.9375 ;\n pdsi = 1, 2 ;\n}\n";
  folder.netcdfFromText("a.nc", cdl);
  ASSERT_EQ(folder.run({"a.nc", "a"}).exitStatus, 0);
  EXPECT_EQ(folder.read("a-grid.txt"),
            "    -0.0625   40.1250\n"
            "    -0.0625   40.0625\n");
}

// Values never written hold the library's default fill, which marks them absent even without a
// _FillValue attribute ("_" in CDL data is that fill).
TEST(ImportGrid, UnwrittenValuesAreAbsent) {
  for (const char* kind : {"nc3", "nc4"}) {
    SCOPED_TRACE(kind);
    ImportFolder folder;
    // The step of 1850 has a value, so the cell is kept and 1851 is written as missing. Were both
    // steps unwritten, the import would be refused for having no values.
    folder.netcdfFromText("a.nc", oneCellAtlas(timeUnits("years"), "1850, 1851", "1.25, _"), kind);
    ASSERT_EQ(folder.run({"a.nc", "a"}).exitStatus, 0);
    EXPECT_EQ(folder.read("a-recon.txt"),
              " YEAR  variable pdsi, units 1, from a.nc; 1 cell; missing = -99.999\n"
              " 1850   1.250\n"
              " 1851 -99.999\n");
  }
}

// A series of `count` values 0.001, 0.002, ... as CDL data.
std::string series(int count) {
  std::string text;
  // Writes whole numbers that start again after 999: the 999th is 999, the 1000th is 0 and the
  // 12001st is 1. Without the remainder, entries from 10000 on would be too wide for the value
  // field, and an import could be refused for that instead of for its size.
  for (int i = 1; i <= count; ++i) text += (i > 1 ? ", " : "") + std::to_string(i % 1000);
  return text;
}

TEST(ImportCapacity, MoreThan12000YearsOrCellsIsRefusedUntilCut) {
  ImportFolder folder;
  std::string times;
  for (int year = 1; year <= 12001; ++year) times += (year > 1 ? ", " : "") + std::to_string(year);
  folder.netcdfFromText("years.nc", oneCellAtlas(timeUnits("years"), times, series(12001)));
  ImportResult result = folder.run({"years.nc", "a"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "gridharvest-import: the import would hold 12001 years (1 to 12001), and gridharvest "
            "holds at most 12000; cut them with --years FIRST/LAST\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"years.nc"});
  result = folder.run({"--years", "2/12001", "years.nc", "a"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(recordYears(folder.read("a-recon.txt")).substr(0, 6), "2 3 4 ");

  std::string longitudes;
  for (int i = 0; i < 12001; ++i) longitudes += (i > 0 ? ", " : "") + std::to_string(i * 0.01);
  const std::string cells =
      "netcdf cells {\ndimensions:\n  time = 1 ;\n  lat = 1 ;\n  lon = 12001 ;\nvariables:\n"
      "  int time(time) ;\n  float lat(lat) ;\n  double lon(lon) ;\n"
      "  float pdsi(time, lat, lon) ;\n"
      "data:\n  time = 1850 ;\n lat = 40 ;\n lon = " +
      longitudes + " ;\n pdsi = " + series(12001) + " ;\n}\n";
  folder.netcdfFromText("cells.nc", cells);
  result = folder.run({"cells.nc", "b"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "gridharvest-import: the import would hold 12001 cells with values over 1 year, and "
            "gridharvest holds at most 12000 cells; cut them with --region "
            "WEST/EAST/SOUTH/NORTH\n");
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"a-grid.txt", "a-recon.txt", "cells.nc", "years.nc"}));
  result = folder.run({"--region", "0/119.99/-90/90", "cells.nc", "b"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
}

// Import, then a whole gridharvest run on the two files: the extract table holds the values of
// the netCDF file, cell by cell and year by year.
TEST(ImportRoundTrip, GridharvestExtractsTheNetcdfValues) {
  ImportFolder folder;
  folder.netcdfFromFixture("a.nc", "offset64_packed.cdl", "nc6");
  ASSERT_EQ(folder.run({"a.nc", "a"}).exitStatus, 0);

  ProgramRun run;
  // The imported files are handed over by content, so gridharvest reads exactly the bytes the
  // importer wrote.
  run.addFile("a-grid.txt", folder.read("a-grid.txt"));
  run.addFile("a-recon.txt", folder.read("a-recon.txt"));
  // Longitude first, NADA, every cell, region mode, no anomalies, the whole globe, confirmed,
  // whole file, no export, Return at the end.
  const RunResult result =
      run.run("a-grid.txt\n" + std::to_string(LONGITUDE_FIRST) +
              "\na-recon.txt\n1\n0\n1\nf\n90.0\n-90.0\n180.0\n-180.0\nT\nn\n3\n\n");
  // The answers given above must match the program's questions in number and order; if the
  // dialogue changes, the test fails here or in the table below.
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  std::istringstream table(result.files.at("Gridharvest.out"));
  std::string line;
  // Skips the three heading lines of the table; the rows of the cells follow.
  for (int header = 0; header < 3; ++header) std::getline(table, line);
  // The packed shorts of the fixture, unpacked: value * 0.001 + 0.5; -99.999 where absent.
  const std::vector<std::vector<float>> expected = {
      {-105.25f, 40.25f, 2.5f, 1.5f, -99.999f},
      {-104.75f, 40.25f, -19.5f, 20.5f, 0.5f},
      {-105.25f, 39.75f, -99.999f, -1.0f, -99.999f},
  };
  // A row is one cell: longitude, latitude, then its values for 1500, 1501 and 1502. The
  // reconstruction file has it the other way round, one line per year, so the first row here is
  // the first column there: 2.5, 1.5, missing. The value -19.5 comes from the stored short -20000,
  // as -20000 * 0.001 + 0.5.
  for (const std::vector<float>& row : expected) {
    ASSERT_TRUE(std::getline(table, line));
    std::istringstream items(line);
    for (float value : row) {
      float read = 0;
      ASSERT_TRUE(items >> read) << line;
      // Compares with a tolerance of a few units in the last place, since the number has been
      // through decimal text.
      EXPECT_FLOAT_EQ(read, value) << line;
    }
  }
  // The table must end after the last expected cell, so an extra row fails the test.
  EXPECT_FALSE(std::getline(table, line));
}

}  // namespace
}  // namespace gridharvest::testing
