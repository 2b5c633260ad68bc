// gridharvest-export on small tables made by hand: the CSV text and the netCDF file read back
// by the netCDF library value for value, the command line, and the refusals, each leaving the
// folder as it was.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "export/csvexport.h"
#include "export/exporter.h"
#include "export/netcdfexport.h"
#include "export/options.h"
#include "testing/files.h"
#include "testing/runaverage.h"
#include "testing/scratch.h"

namespace gridharvest::runexport {
namespace {

using namespace gridharvest::testing;
using companion::Refusal;

// Three cells, five years from before year 1 to the Gregorian reform; 1582 has no value at all.
constexpr const char* TABLE =
    " nrows =      3\n"
    " ncols =      7\n"
    " lon  lat    -50     0     1  1500  1582\n"
    "  -105.000  40.0000  0.627000 -99.9990 -6.800000E-02  1.50000 -99.9990\n"
    "  -104.500  40.0000 -99.9990 -99.9990  2.25000 -1.000000E-03 -99.9990\n"
    "   12.2500 -33.7500  3.10000 -4.75000 -99.9990  0.100000 -99.9990\n";
// Agrees with TABLE, since the export refuses a pair that does not: the first line is the cells'
// mean longitude and latitude, (-105 - 104.5 + 12.25) / 3 = -65.75 and (40 + 40 - 33.75) / 3 =
// 15.4167. The year lines are means of the values present: year 1 is (-0.068 + 2.25) / 2 = 1.091,
// and 1582, with no value, carries -99.9990. A change to one constant needs the matching change
// here and in both expected CSV texts.
constexpr const char* AVERAGE =
    "  -65.7500  15.4167\n"
    "  -50\t    1.8635\n"
    "    0\t   -4.7500\n"
    "    1\t    1.0910\n"
    " 1500\t    0.5330\n"
    " 1582\t  -99.9990\n";

// One row for each cell and year, 3 x 5 = 15, cells numbered from 1 in table order. Numbers lose
// their padding and exponent (-6.800000E-02 becomes -0.068), a missing value leaves the last field
// empty but keeps its row, and every line ends in CR LF.
constexpr const char* EXPECTED_CSV =
    "cell,lon,lat,year,value\r\n"
    "1,-105,40,-50,0.627\r\n"
    "1,-105,40,0,\r\n"
    "1,-105,40,1,-0.068\r\n"
    "1,-105,40,1500,1.5\r\n"
    "1,-105,40,1582,\r\n"
    "2,-104.5,40,-50,\r\n"
    "2,-104.5,40,0,\r\n"
    "2,-104.5,40,1,2.25\r\n"
    "2,-104.5,40,1500,-0.001\r\n"
    "2,-104.5,40,1582,\r\n"
    "3,12.25,-33.75,-50,3.1\r\n"
    "3,12.25,-33.75,0,-4.75\r\n"
    "3,12.25,-33.75,1,\r\n"
    "3,12.25,-33.75,1500,0.1\r\n"
    "3,12.25,-33.75,1582,\r\n";
// `cells` counts the cells with a value that year, which the average file itself does not hold, so
// it has to come from the table: year 0 has one, from cell 3. A year without values gets 0 and an
// empty field.
constexpr const char* EXPECTED_AVERAGE_CSV =
    "year,cells,value\r\n"
    "-50,2,1.8635\r\n"
    "0,1,-4.75\r\n"
    "1,2,1.091\r\n"
    "1500,3,0.533\r\n"
    "1582,0,\r\n";

// The exit status and message of an export with `arguments` (after the program name).
struct Outcome {
  // Stays 0 when nothing is thrown.
  int status = 0;
  // Empty on success, so a test that compares it with "" prints the refusal's text when it fails.
  std::string message;
};
// Parsing and exporting share one try block, so a misused option and a refused run both come back
// as an Outcome and can be checked alike. An exception of another type is not caught here and
// fails the test.
Outcome exportWith(std::vector<const char*> arguments) {
  try {
    runExport(parseCommandLine("gridharvest-export", arguments));
    return {};
  } catch (const Refusal& refusal) {
    return {refusal.exitStatus, refusal.message};
  }
}

void writeRun(const std::string& folder, const std::string& table, const std::string& average) {
  // Does nothing for a folder that exists, so "." works as well as a new name.
  std::filesystem::create_directories(folder);
  writeWholeFile(folder + "/Gridharvest.out", table);
  writeWholeFile(folder + "/Gridharvest.ave", average);
  // The average is written after the table, as a run does.
  const auto tableTime = std::filesystem::last_write_time(folder + "/Gridharvest.out");
  // The time is set outright because two writes in quick succession can get the same time stamp.
  std::filesystem::last_write_time(folder + "/Gridharvest.ave",
                                   tableTime + std::chrono::seconds(1));
}

// A netCDF file open for reading, every call checked.
class ReadBack {
 public:
  // Owns the netCDF id from here until the destructor closes it. A temporary such as
  // ReadBack("r.nc") therefore keeps the file open just to the end of its full expression. A
  // failed open is recorded as a test failure but does not stop the test.
  explicit ReadBack(const std::string& path) { expectOk(nc_open(path.c_str(), NC_NOWRITE, &id_)); }
  ~ReadBack() { nc_close(id_); }
  int variable(const char* name) const {
    int variable = -1;
    expectOk(nc_inq_varid(id_, name, &variable));
    return variable;
  }
  std::size_t dimension(const char* name) const {
    int dimension = -1;
    std::size_t length = 0;
    expectOk(nc_inq_dimid(id_, name, &dimension));
    expectOk(nc_inq_dimlen(id_, dimension, &length));
    return length;
  }
  // Takes a null `variableName` for a global attribute. An absent attribute gives "(none)" instead
  // of a test failure, which lets a test check that an attribute was left out.
  std::string text(const char* variableName, const char* name) const {
    const int owner = variableName == nullptr ? NC_GLOBAL : variable(variableName);
    std::size_t length = 0;
    if (nc_inq_attlen(id_, owner, name, &length) != NC_NOERR) return "(none)";
    // A netCDF text attribute has a length and needs no closing null, so the string is sized from
    // the inquiry before the library fills it.
    std::string value(length, '\0');
    expectOk(nc_get_att_text(id_, owner, name, value.data()));
    return value;
  }
  // `count` must be the variable's whole number of elements, all dimensions multiplied: the
  // library writes the complete variable into the buffer and is not told its size. The same holds
  // for ints() and doubles().
  std::vector<float> floats(const char* name, std::size_t count) const {
    std::vector<float> values(count);
    expectOk(nc_get_var_float(id_, variable(name), values.data()));
    return values;
  }
  std::vector<int> ints(const char* name, std::size_t count) const {
    std::vector<int> values(count);
    expectOk(nc_get_var_int(id_, variable(name), values.data()));
    return values;
  }
  std::vector<double> doubles(const char* name, std::size_t count) const {
    std::vector<double> values(count);
    expectOk(nc_get_var_double(id_, variable(name), values.data()));
    return values;
  }
  // For library calls that have no wrapper here. The id stays owned by this object, so the caller
  // must not close it.
  int id() const { return id_; }

 private:
  // A non-fatal check: the calling method goes on and returns whatever it has, so a result means
  // something only if no failure was recorded.
  static void expectOk(int status) { EXPECT_EQ(status, NC_NOERR) << nc_strerror(status); }
  int id_ = -1;
};

using ExportRun = ScratchDirectoryTest;

TEST_F(ExportRun, CsvHoldsEveryCellAndYearWithTheTablesDigits) {
  writeRun("run", TABLE, AVERAGE);
  // The folder "out" does not exist yet. The outcome is kept and checked at the end, after the
  // same command has succeeded with the folder in place.
  const Outcome outcome = exportWith({"-d", "run", "--csv", "out/r.csv"});
  std::filesystem::create_directory("out");
  EXPECT_EQ(exportWith({"-d", "run", "--csv", "out/r.csv"}).message, "");
  EXPECT_EQ(readWholeFile("out/r.csv"), EXPECTED_CSV);
  // Never named on the command line: --csv alone writes this second file beside the first.
  EXPECT_EQ(readWholeFile("out/r-average.csv"), EXPECTED_AVERAGE_CSV);
  // The first try, with no folder to write in, was refused and left nothing.
  EXPECT_EQ(outcome.status, companion::EXIT_REFUSED);
  EXPECT_EQ(listing(), "out run");
}

TEST_F(ExportRun, NetcdfReadsBackValueForValueWithTheYearsAsTime) {
  writeRun("run", TABLE, AVERAGE);
  // ASSERT, because without the file nothing below could be read. The folder is given with -d so
  // that the `source` and `history` attributes can be seen to carry it.
  ASSERT_EQ(exportWith({"-d", "run", "--netcdf", "r.nc", "-T", "Sample run", "--anomalies",
                        "1901/1980", "--atlas", "sample atlas"})
                .message,
            "");
  const ReadBack file("r.nc");
  int format = 0;
  nc_inq_format(file.id(), &format);
  EXPECT_EQ(format, NC_FORMAT_NETCDF4_CLASSIC);
  // These two are ASSERTs because the reads below size their buffers as 3, 5 and 3 x 5 elements;
  // larger dimensions would make the library write past them.
  ASSERT_EQ(file.dimension("cell"), 3u);
  ASSERT_EQ(file.dimension("time"), 5u);
  EXPECT_EQ(file.ints("cell", 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(file.floats("lon", 3), (std::vector<float>{-105.0f, -104.5f, 12.25f}));
  EXPECT_EQ(file.floats("lat", 3), (std::vector<float>{40.0f, 40.0f, -33.75f}));
  // `year` keeps the table's own labels, while `time` counts days in a calendar without leap days:
  // (year - 1) x 365, so year 0 is -365 and year -50 is -51 x 365 = -18615.
  EXPECT_EQ(file.ints("year", 5), (std::vector<int>{-50, 0, 1, 1500, 1582}));
  // 365 days a year from 1 January of year 1.
  EXPECT_EQ(file.doubles("time", 5),
            (std::vector<double>{-51 * 365.0, -365.0, 0.0, 1499 * 365.0, 1581 * 365.0}));
  // Compared exactly, which works because the literal and the table's text -99.9990 round to the
  // same float. It is also the expected _FillValue further down.
  const float m = -99.999f;
  // Cell by cell, with the years running fastest, so each row of five is one line of the table.
  EXPECT_EQ(file.floats("pdsi", 15), (std::vector<float>{0.627f, m, -0.068f, 1.5f, m,  //
                                                         m, m, 2.25f, -0.001f, m,      //
                                                         3.1f, -4.75f, m, 0.1f, m}));
  EXPECT_EQ(file.floats("pdsi_average", 5),
            (std::vector<float>{1.8635f, -4.75f, 1.091f, 0.533f, m}));
  // The values are deflated in chunks of whole series.
  int shuffle = 0, deflate = 0, level = 0, storage = 0;
  // One entry per dimension of `pdsi`, cells first and years second; the library fills as many as
  // the variable has dimensions.
  std::size_t chunks[2] = {};
  nc_inq_var_deflate(file.id(), file.variable("pdsi"), &shuffle, &deflate, &level);
  nc_inq_var_chunking(file.id(), file.variable("pdsi"), &storage, chunks);
  EXPECT_EQ(deflate, 1);
  EXPECT_EQ(storage, NC_CHUNKED);
  // All five years, so reading one cell's series touches a single chunk.
  EXPECT_EQ(chunks[1], 5u);

  // What CF asks of a station time series file, and what the export records (Debian packages no
  // CF checker, so the attributes are checked one by one here).
  const struct {
    const char* variable;
    const char* name;
    const char* value;
  } attributes[] = {
      {nullptr, "Conventions", "CF-1.8"},
      {nullptr, "featureType", "timeSeries"},
      {nullptr, "title", "Sample run"},
      {nullptr, "source",
       "gridharvest run files run/Gridharvest.out (cell series) and run/Gridharvest.ave "
       "(regional average)"},
      {nullptr, "comment",
       "The values are standardised anomalies over the reference years 1901 to 1980."},
      {nullptr, "atlas", "sample atlas"},
      {"cell", "cf_role", "timeseries_id"},
      {"lon", "standard_name", "longitude"},
      {"lon", "units", "degrees_east"},
      {"lat", "standard_name", "latitude"},
      {"lat", "units", "degrees_north"},
      {"time", "standard_name", "time"},
      {"time", "units", "days since 0001-01-01 00:00:00"},
      {"time", "calendar", "noleap"},
      {"pdsi", "long_name", "Palmer Drought Severity Index"},
      {"pdsi", "units", "1"},
      {"pdsi", "coordinates", "lat lon"},
      {"pdsi_average", "cell_methods",
       "area: mean (unweighted mean of the values of the cells that have one that year)"},
  };
  // A missing attribute shows up as "(none)" against the expected text, with its name in the
  // failure message.
  for (const auto& a : attributes) {
    EXPECT_EQ(file.text(a.variable, a.name), a.value) << a.name;
  }
  float fill = 0;
  // Read directly since text() handles only text attributes and this one is a float.
  EXPECT_EQ(nc_get_att_float(file.id(), file.variable("pdsi"), "_FillValue", &fill), NC_NOERR);
  EXPECT_EQ(fill, m);
  // Begins with the time of the export, which differs from run to run, so only the part from the
  // closing Z on is compared. Arguments that contain a space come back in shell quotes, the others
  // bare.
  const std::string history = file.text(nullptr, "history");
  EXPECT_TRUE(history.ends_with(
      "Z: gridharvest-export -d run --netcdf r.nc -T 'Sample run' --anomalies 1901/1980 "
      "--atlas 'sample atlas'"))
      << history;
}

TEST_F(ExportRun, WithoutAnomaliesOrAtlasTheirAttributesAreLeftOut) {
  // No -d is given below, so this also covers the default folder, the current one.
  writeRun(".", TABLE, AVERAGE);
  ASSERT_EQ(exportWith({"--netcdf", "r.nc"}).message, "");
  const ReadBack file("r.nc");
  EXPECT_EQ(file.text(nullptr, "comment"), "(none)");
  EXPECT_EQ(file.text(nullptr, "atlas"), "(none)");
  // Unlike the other two, the title is written even when -T is not given.
  EXPECT_NE(file.text(nullptr, "title"), "(none)");
}

TEST_F(ExportRun, ForceReplacesOutputsThatExist) {
  writeRun(".", TABLE, AVERAGE);
  writeWholeFile("r.csv", "old");
  writeWholeFile("r-average.csv", "old");
  // Not a netCDF file at all, so --force has to replace it whole and cannot open it for update.
  writeWholeFile("r.nc", "old");
  EXPECT_EQ(exportWith({"--csv", "r.csv", "--netcdf", "r.nc", "--force"}).message, "");
  EXPECT_EQ(readWholeFile("r.csv"), EXPECTED_CSV);
  EXPECT_EQ(readWholeFile("r-average.csv"), EXPECTED_AVERAGE_CSV);
  EXPECT_EQ(ReadBack("r.nc").dimension("cell"), 3u);
}

TEST_F(ExportRun, AnEmptySelectionGivesFilesWithoutCells) {
  writeRun(".", " nrows =      0\n ncols =      3\n lon  lat   1850\n",
           "  -99.9990  -99.9990\n 1850\t  -99.9990\n");
  // `ncols` counts the lon and lat columns too, so 3 means one year. No cells means no mean
  // position either, hence the two -99.9990 in the average's first line. The year survives: the
  // average CSV still has its row, with 0 cells.
  ASSERT_EQ(exportWith({"--csv", "r.csv", "--netcdf", "r.nc"}).message, "");
  EXPECT_EQ(readWholeFile("r.csv"), "cell,lon,lat,year,value\r\n");
  EXPECT_EQ(readWholeFile("r-average.csv"), "year,cells,value\r\n1850,0,\r\n");
  EXPECT_EQ(ReadBack("r.nc").dimension("cell"), 0u);
}

TEST_F(ExportRun, TheCsvTextIsTheSameForAnyThreadCount) {
  // Many more cells than one block of formatting, and a last block that is not full.
  std::string table = " nrows =    301\n ncols =      5\n lon  lat   1850  1851  1852\n";
  std::vector<float> longitudes;
  std::vector<float> values;
  for (int r = 1; r <= 301; ++r) {
    // Every seventh cell has no value. The others run from -1.987 for cell 1 to 1.9 for cell 300,
    // written with six decimals by to_string.
    const std::string v = std::to_string(r % 7 == 0 ? -99.999 : r * 0.013 - 2);
    table.append(" ").append(std::to_string(r * 0.5)).append(" 10.0 ").append(v);
    table.append(" -99.999 ").append(v).append("\n");
    // Multiples of 0.5 are exact in a float and in six decimals, so this equals what is read from
    // the table's text.
    longitudes.push_back(static_cast<float>(r * 0.5));
    // Converted from the very text put in the table, not from the double, so that the average is
    // made from the same floats the export reads. The middle year, 1851, is missing in every cell.
    for (const float value :
         {std::strtof(v.c_str(), nullptr), MISSING_VALUE, std::strtof(v.c_str(), nullptr)}) {
      values.push_back(value);
    }
  }
  // The average has to be computed from these values, as RunResults is given a run whose two files
  // must agree.
  writeRun(".", table,
           runAverage(longitudes, std::vector<float>(301, 10.0f), {1850, 1851, 1852}, values));
  // One object serves all three passes, so writeTidyCsv must start from the first cell again each
  // time.
  RunResults results(".");
  std::string texts[3];
  // The run with one thread is the reference for the other two.
  const int threadCounts[3] = {1, 3, 8};
  for (int i = 0; i < 3; ++i) {
    TextOutput out = TextOutput::memory();
    writeTidyCsv(results, out, threadCounts[i]);
    texts[i] = out.captured();
  }
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_EQ(texts[2], texts[0]);
  // The header and three rows for each of 301 cells, 904 lines: no block is lost or written twice.
  EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '\n'), 1 + 301 * 3);
  // Cell 300 is at 300 x 0.5 = 150 with 300 x 0.013 - 2 = 1.9, and cell 301, a multiple of 7, has
  // an empty field. Both lie at the table's end, where the last block is.
  EXPECT_NE(texts[0].find("\r\n300,150,10,1852,1.9\r\n"), std::string::npos);
  EXPECT_NE(texts[0].find("\r\n301,150.5,10,1850,\r\n"), std::string::npos);
}

// The files' times say nothing of which run wrote them: a copy made by `cp Gridharvest.* dir/`
// leaves the table newer than the average, and is exported all the same.
TEST_F(ExportRun, ACopyWhoseTableIsNewerThanItsAverageIsExported) {
  writeWholeFile("Gridharvest.ave", AVERAGE);
  writeWholeFile("Gridharvest.out", TABLE);
  std::filesystem::last_write_time(
      "Gridharvest.out",
      std::filesystem::last_write_time("Gridharvest.ave") + std::chrono::seconds(10));
  const Outcome outcome = exportWith({"--csv", "r.csv"});
  EXPECT_EQ(outcome.status, 0) << outcome.message;
  EXPECT_EQ(readWholeFile("r.csv"), EXPECTED_CSV);
}

TEST_F(ExportRun, RefusalsNameTheFileAndLeaveNothing) {
  // Lacks the line for 1582. Its mean position and means are wrong as well, so the expected
  // message also fixes that the years are compared before them.
  const std::string average4 =
      "  0.0  0.0\n  -50\t    1.0000\n    0\t    1.0000\n"
      "    1\t    1.0000\n 1500\t    1.0000\n";
  const std::string otherYear =
      "  0.0  0.0\n  -50\t    1.0000\n    2\t    1.0000\n"
      "    1\t    1.0000\n 1500\t    1.0000\n 1582\t    1.0000\n";
  const std::string badRow =
      std::string(TABLE).replace(std::string(TABLE).find("2.25000"), 7, "2.2x");
  // Overwrites the six characters that end in the row count with six others, so `nrows` says 4
  // while three rows follow and the other text does not move.
  const std::string cutShort = std::string(TABLE).replace(9, 6, "     4");
  const struct {
    const char* about;
    std::string table;     // "" = no table
    std::string average;   // "" = no average
    const char* existing;  // an output that exists already
    // Puts the average 10 seconds before the table instead of after it; the refusal must be the
    // same either way.
    bool tableNewer;
    // Come before the two output options, which the loop adds to every case.
    std::vector<const char*> arguments;
    const char* message;
  } cases[] = {
      {"no table",
       "",
       AVERAGE,
       nullptr,
       false,
       {},
       "cannot open 'Gridharvest.out': No such file or directory"},
      {"no folder",
       "",
       "",
       nullptr,
       false,
       {"-d", "nowhere"},
       "cannot open 'nowhere/Gridharvest.out': No such file or directory"},
      {"damaged table",
       badRow,
       AVERAGE,
       nullptr,
       false,
       {},
       "'Gridharvest.out' line 5: an item that is not a number"},
      {"table cut short",
       cutShort,
       AVERAGE,
       nullptr,
       false,
       {},
       "'Gridharvest.out' ends early, after 6 lines: 3 rows of the 4 its line 1 announces"},
      {"no average",
       TABLE,
       "",
       nullptr,
       false,
       {},
       "cannot open 'Gridharvest.ave': No such file or directory"},
      {"damaged average",
       TABLE,
       "  0.0  0.0\n  -50\t    1.0000\n    0\t    x\n",
       nullptr,
       false,
       {},
       "'Gridharvest.ave' line 3: not a year line (a year in 5 columns, a TAB, a mean in 10 "
       "columns)"},
      {"fewer years in the average",
       TABLE,
       average4,
       nullptr,
       false,
       {},
       "'Gridharvest.out' and 'Gridharvest.ave' are not of the same run: the table has 5 years, "
       "the average 4 years"},
      {"another year in the average",
       TABLE,
       otherYear,
       nullptr,
       false,
       {},
       "'Gridharvest.out' and 'Gridharvest.ave' are not of the same run: year 2 is 0 in the "
       "table, 2 in the average (line 3)"},
      // The mean position of the table's three cells is (-65.75, 15.4167).
      {"another mean position",
       TABLE,
       std::string("  -65.7400  15.4167\n") + std::string(AVERAGE).substr(20),
       nullptr,
       false,
       {},
       "'Gridharvest.out' and 'Gridharvest.ave' are not of the same run: the average's mean "
       "position (-65.7400, 15.4167, line 1) is not that of the table's 3 cells (-65.7500, "
       "15.4167)"},
      // 1500's values are 1.5, -0.001 and 0.1: their mean is 0.533.
      {"another mean",
       TABLE,
       std::string(AVERAGE).replace(std::string(AVERAGE).find("0.5330"), 6, "0.5331"),
       nullptr,
       true,
       {},
       "'Gridharvest.out' and 'Gridharvest.ave' are not of the same run: the average's mean of "
       "1500 (line 5) is 0.5331, the mean of the table's 3 values 0.5330"},
      {"existing CSV",
       TABLE,
       AVERAGE,
       "r.csv",
       false,
       {},
       "'r.csv' exists; it was kept (use --force to replace it)"},
      {"existing average CSV",
       TABLE,
       AVERAGE,
       "r-average.csv",
       false,
       {},
       "'r-average.csv' exists; it was kept (use --force to replace it)"},
      {"existing netCDF",
       TABLE,
       AVERAGE,
       "r.nc",
       false,
       {},
       "'r.nc' exists; it was kept (use --force to replace it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // An output or input left by the case before would change both the refusal and the listing.
    clearDirectory();
    if (!c.table.empty()) writeWholeFile("Gridharvest.out", c.table);
    if (!c.average.empty()) writeWholeFile("Gridharvest.ave", c.average);
    // Setting the time of a file that does not exist would throw.
    if (!c.table.empty() && !c.average.empty()) {
      const auto tableTime = std::filesystem::last_write_time("Gridharvest.out");
      std::filesystem::last_write_time("Gridharvest.ave",
                                       tableTime + std::chrono::seconds(c.tableNewer ? -10 : 10));
    }
    if (c.existing != nullptr) writeWholeFile(c.existing, "kept");
    // Taken after the existing output is in place, so that file is part of what must remain.
    const std::string before = listing();
    std::vector<const char*> arguments = c.arguments;
    // Both outputs are asked for in every case, so a refusal over one of them must not leave the
    // other behind: an existing r.nc also means no r.csv.
    for (const char* output : {"--csv", "r.csv", "--netcdf", "r.nc"}) arguments.push_back(output);
    const Outcome outcome = exportWith(arguments);
    EXPECT_EQ(outcome.status, companion::EXIT_REFUSED);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(listing(), before);
    // The listing holds names only, so the content is checked apart to show that the file was not
    // rewritten.
    if (c.existing != nullptr) {
      EXPECT_EQ(readWholeFile(c.existing), "kept");
    }
  }
}

// Runs without a scratch directory, so each case must be refused before any file is written.
TEST(ExportCommandLine, MisuseIsAUsageRefusalNamingTheOption) {
  // File names are compared as paths, not as text, so s.csv and ./s.csv clash. The short and long
  // form count as one option, so -T followed by --title is a repetition.
  const struct {
    std::vector<const char*> arguments;
    const char* message;  // the message's first line
  } cases[] = {
      {{}, "nothing to write: give --csv FILE, --netcdf FILE or both"},
      {{"--title", "x"}, "nothing to write: give --csv FILE, --netcdf FILE or both"},
      {{"--csv"}, "--csv needs a value"},
      {{"--csv", "-"}, "--csv takes a file name, not '-'"},
      {{"--netcdf="}, "--netcdf takes a file name, not ''"},
      {{"--csv", "a", "--netcdf", "a"},
       "--csv 'a' and --netcdf 'a' are one file: each output needs a file of its own"},
      {{"--csv", "s.csv", "--netcdf", "./s.csv"},
       "--csv 's.csv' and --netcdf './s.csv' are one file: each output needs a file of its own"},
      // The average CSV's name is made from the CSV's; the netCDF file would replace it.
      {{"--csv", "same.csv", "--netcdf", "same-average.csv", "--force"},
       "its average CSV 'same-average.csv' and --netcdf 'same-average.csv' are one file: each "
       "output needs a file of its own"},
      {{"--csv", "a", "--anomalies", "1901"},
       "--anomalies takes FIRST/LAST, such as 1500/2000, not '1901'"},
      {{"--csv", "a", "--anomalies", "1901/x"},
       "--anomalies takes FIRST/LAST, such as 1500/2000, not '1901/x'"},
      {{"--csv", "a", "--anomalies", "1901,1980"},
       "--anomalies '1901,1980': a range is written FIRST/LAST: 1901/1980"},
      {{"--csv", "a", "--anomalies=1980/1901"},
       "--anomalies '1980/1901': the first year comes after the last"},
      {{"--csv", "a", "--anomalies=1/100000"},
       "--anomalies '1/100000': the years run from -9999 to 99999"},
      {{"--csv", "a", "-T", "x", "--title", "y"}, "option '--title' given twice"},
      {{"--csv", "a", "--csv", "b"}, "option '--csv' given twice"},
      {{"--csv", "a", "-o", "b"}, "unknown option '-o'"},
      {{"--csv", "a", "--bogus"}, "unknown option '--bogus'"},
      {{"--csv", "a", "extra"}, "unexpected argument 'extra'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = exportWith(c.arguments);
    EXPECT_EQ(outcome.status, companion::EXIT_USAGE);
    // The usage text follows on the later lines, and is looked for separately below.
    EXPECT_EQ(outcome.message.substr(0, outcome.message.find('\n')), c.message);
    EXPECT_NE(outcome.message.find("\nusage: gridharvest-export"), std::string::npos);
  }
}

TEST(ExportCommandLine, ReadsEveryOption) {
  // Mixes the accepted forms: a value joined with '=', a value as the next argument, a short
  // option, and a flag without a value. "-10/20" begins with a dash but is still taken as the
  // value of --anomalies.
  const char* arguments[] = {"--csv=a.csv", "--netcdf", "b.nc", "-T",      "T",     "--anomalies",
                             "-10/20",      "--atlas",  "NADA", "--force", "--dir", "run"};
  const ExportOptions options = parseCommandLine("gridharvest-export", arguments);
  EXPECT_EQ(options.csv, "a.csv");
  EXPECT_EQ(options.netcdf, "b.nc");
  EXPECT_EQ(options.title, "T");
  EXPECT_TRUE(options.hasAnomalies);
  EXPECT_EQ(options.anomalyFirst, -10);
  EXPECT_EQ(options.anomalyLast, 20);
  EXPECT_EQ(options.atlas, "NADA");
  EXPECT_TRUE(options.force);
  EXPECT_EQ(options.folder, "run");
}

// Only the last dot of the file name itself starts an extension: the one in "a.b/r" belongs to the
// folder, a leading one as in ".csv" does not count, and "r.tar.csv" is split before ".csv".
TEST(ExportNames, TheAverageCsvTakesSuffixBeforeTheExtension) {
  const struct {
    const char* csv;
    const char* average;
  } cases[] = {
      {"r.csv", "r-average.csv"}, {"out/r.csv", "out/r-average.csv"},
      {"r", "r-average"},         {"a.b/r", "a.b/r-average"},
      {".csv", ".csv-average"},   {"out/r.tar.csv", "out/r.tar-average.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(averageCsvPath(c.csv), c.average) << c.csv;
}

TEST(ExportNames, HistoryTimestampsAndShellWords) {
  EXPECT_EQ(utcTimestamp(0), "1970-01-01T00:00:00Z");
  // 951782400 is midnight UTC on the leap day of 2000, and 3723 seconds are 1 hour, 2 minutes and
  // 3 seconds.
  EXPECT_EQ(utcTimestamp(951782400 + 3723), "2000-02-29T01:02:03Z");
  EXPECT_EQ(shellWord("--title"), "--title");
  EXPECT_EQ(shellWord("two words"), "'two words'");
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added, and the quoting opened again.
  EXPECT_EQ(shellWord("it's"), "'it'\\''s'");
  // Without the quotes an empty argument would vanish from the recorded command.
  EXPECT_EQ(shellWord(""), "''");
}

}  // namespace
}  // namespace gridharvest::runexport
