// The real gridharvest-import on atlases laid out as data libraries and archives serve them, on
// coordinates that are no positions, on damaged files, and on failures while writing: each
// either imported as worked out by hand, or refused with exit status 1 and nothing left behind.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "import/import_testing.h"

namespace gridharvest::testing {
namespace {

struct ArchiveCase {
  const char* name;
  const char* fixture;
  std::vector<std::string> options;
  const char* grid;            // with the reconstruction file, what a taken file gives
  const char* reconstruction;  // null: the file is refused with `message`
  const char* message = "";
};

TEST(ImportArchiveLayouts, EachLayoutTakenOrRefusedWithNothingLeft) {
  const ArchiveCase cases[] = {
      // Months since 1960 at mid-year on the "360" calendar; degree_east longitudes 0..360;
      // 1.0E30 and NaN absent; the year without a step is a record of -99.999.
      {"data library",
       "datalibrary_360.cdl",
       {},
       "  -105.25   40.25\n"
       "  -105.25   39.75\n"
       "  -104.75   39.75\n",
       " YEAR  variable pdsi, units none, from a.nc; 3 cells; missing = -99.999\n"
       " 1960   1.500  -2.000 -99.999\n"
       " 1961   0.250  -0.500   3.000\n"
       " 1962 -99.999 -99.999 -99.999\n"
       " 1963  -4.000   4.125   2.000\n"},
      {"coordinates by attributes",
       "coordinates_by_attributes.cdl",
       {},
       "  -101.00   35.00\n"
       "  -100.50   35.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 1900   2.000   1.000\n"
       " 1901   4.000   3.000\n"},
      {"coordinates attribute",
       "coordinates_attribute.cdl",
       {},
       "    10.00   51.00\n"
       "    11.00   51.00\n"
       "    10.00   50.00\n"
       "    11.00   50.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 4 cells; missing = -99.999\n"
       " 1500   3.000   4.000   1.000   2.000\n"},
      {"two candidates",
       "two_candidates.cdl",
       {},
       nullptr,
       nullptr,
       "gridharvest-import: variable pdsi(time, lat, lon) of 'a.nc' has a time dimension and "
       "two spatial dimensions, but its dimension lon has two coordinate variables, lon_centre "
       "and lon_edge; dimensions recognised: lon (longitude), lat (latitude), time (time)\n"},
      {"three members unchosen",
       "ensemble_levels.cdl",
       {},
       nullptr,
       nullptr,
       "gridharvest-import: variable pdsi(member, time, lev, lat, lon) of 'a.nc' has a time "
       "dimension and two spatial dimensions, but its extra dimension member holds 3 slices; "
       "take one with --select member=INDEX (1 to 3); dimensions recognised: member (?), time "
       "(time), lev (?), lat (latitude), lon (longitude)\n"},
      // The single level is taken as it is; member 2 of three is chosen.
      {"member chosen",
       "ensemble_levels.cdl",
       {"--select", "member=2"},
       "    20.00   10.00\n"
       "    21.00   10.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 2001   2.110   2.120\n"
       " 2002   2.210   2.220\n"},
      {"last member, level named too",
       "ensemble_levels.cdl",
       {"--select=member=3", "--select", "lev=1"},
       "    20.00   10.00\n"
       "    21.00   10.00\n",
       " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
       " 2001   3.110   3.120\n"
       " 2002   3.210   3.220\n"},
      {"member beyond the dimension",
       "ensemble_levels.cdl",
       {"--variable", "pdsi", "--select", "member=4"},
       nullptr,
       nullptr,
       "gridharvest-import: variable pdsi(member, time, lev, lat, lon) of 'a.nc' holds no "
       "yearly grids: --select member=4 lies outside its 3 values (1 to 3); dimensions "
       "recognised: member (?), time (time), lev (?), lat (latitude), lon (longitude)\n"},
      {"selected dimension absent",
       "ensemble_levels.cdl",
       {"--select", "member=1", "--select", "depth=1"},
       nullptr,
       nullptr,
       "gridharvest-import: variable pdsi(member, time, lev, lat, lon) of 'a.nc' has a time "
       "dimension and two spatial dimensions, but --select names 'depth', which is no "
       "dimension of it besides its time, latitude and longitude; dimensions recognised: "
       "member (?), time (time), lev (?), lat (latitude), lon (longitude)\n"},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFolder folder;
    folder.netcdfFromFixture("a.nc", c.fixture, "nc3");
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"a.nc", "a"});
    const ImportResult result = folder.run(arguments);
    if (c.reconstruction == nullptr) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.errors, c.message);
      EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
      continue;
    }
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-grid.txt", "a-recon.txt", "a.nc"}));
    EXPECT_EQ(folder.read("a-grid.txt"), c.grid);
    EXPECT_EQ(folder.read("a-recon.txt"), c.reconstruction);
  }
}

// A grid of two cells along one latitude, with the coordinates given as CDL text.
std::string twoCells(const std::string& latitudes, const std::string& longitudes) {
  return "netcdf two {\ndimensions:\n  time = 1 ;\n  lat = 1 ;\n  lon = 2 ;\nvariables:\n"
         "  int time(time) ;\n  double lat(lat) ;\n  double lon(lon) ;\n"
         "  float pdsi(time, lat, lon) ;\n"
         "data:\n  time = 1850 ;\n lat = " +
         latitudes + " ;\n lon = " + longitudes + " ;\n pdsi = 1, 2 ;\n}\n";
}

// Coordinates that are no positions, or two that are one position, are refused, naming the
// variable and the positions, and never loop (an infinite longitude was once shifted by 360
// for ever).
TEST(ImportCoordinates, NotFiniteOrOutOfRangeIsRefused) {
  struct Case {
    std::string latitudes;
    std::string longitudes;
    std::string message;
  };
  const Case cases[] = {
      {"40", "-105, Infinity",
       "the longitude coordinate 'lon' holds INF at position 2, which is no longitude (-360 "
       "to 360 degrees)"},
      {"40", "-Infinity, 10",
       "the longitude coordinate 'lon' holds -INF at position 1, which is no longitude (-360 "
       "to 360 degrees)"},
      {"40", "1e30, 10",
       "the longitude coordinate 'lon' holds 1.000000E+30 at position 1, which is no "
       "longitude (-360 to 360 degrees)"},
      {"40", "10, 360.5",
       "the longitude coordinate 'lon' holds 360.500 at position 2, which is no longitude (-360 "
       "to 360 degrees)"},
      {"40", "NaN, 10",
       "the longitude coordinate 'lon' holds NaN at position 1, which is no longitude (-360 to "
       "360 degrees)"},
      {"90.5", "10, 11",
       "the latitude coordinate 'lat' holds 90.5000 at position 1, which is no latitude (-90 "
       "to 90 degrees)"},
      {"-Infinity", "10, 11",
       "the latitude coordinate 'lat' holds -INF at position 1, which is no latitude (-90 to "
       "90 degrees)"},
      // 0 and -360 are one meridian, taken once only when their values are the same; two
      // values that one float holds are one position.
      {"40", "0, -360",
       "the longitude coordinate 'lon' gives the positions 1 and 2 one meridian (0.000000 and "
       "-360.000 degrees), and their values differ: 1.00000 and 2.00000 at latitude 40.0000 in "
       "the year 1850"},
      {"40", "1e-320, 2e-320",
       "the longitude coordinate 'lon' gives the positions 1 and 2 the same longitude (0.000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latitudes + " / " + c.longitudes);
    ImportFolder folder;
    folder.netcdfFromText("a.nc", twoCells(c.latitudes, c.longitudes));
    const ImportResult result = folder.run({"a.nc", "a"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "gridharvest-import: " + c.message + "\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
  }
  // The ends of the ranges are positions: -360 and 360 are the meridian of 0 degrees.
  ImportFolder folder;
  folder.netcdfFromText("a.nc", twoCells("-90", "-360, 359.5"));
  ASSERT_EQ(folder.run({"a.nc", "a"}).exitStatus, 0);
  EXPECT_EQ(folder.read("a-grid.txt"),
            "    -0.50  -90.00\n"
            "     0.00  -90.00\n");
}

// The bytes of a classic netCDF file (the CDF-1 format, big-endian) holding
// pdsi(time, lat, lon) as floats with int time and float lat and lon coordinates, no attributes:
// value(step, row, column) gives each value, the steps are the years 1000, 1000 + yearStep, ...
// Written here so that the tests know every offset.
std::string classicAtlas(int32_t years, int32_t rows, int32_t columns,
                         const std::function<float(int32_t, int32_t, int32_t)>& value,
                         int32_t yearStep = 1) {
  std::string bytes;
  auto integer = [&](uint32_t number) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(number >> shift);
  };
  auto name = [&](const std::string& text) {
    integer(static_cast<uint32_t>(text.size()));
    bytes += text;
    bytes.append((4 - text.size() % 4) % 4, '\0');
  };
  auto real = [&](float number) {
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof number);
    std::memcpy(&bits, &number, sizeof bits);
    integer(bits);
  };
  constexpr uint32_t DIMENSIONS = 10, VARIABLES = 11, INT = 4, FLOAT = 5;
  bytes = std::string("CDF\x01", 4);
  integer(0);  // no record dimension
  integer(DIMENSIONS);
  integer(3);
  const int32_t lengths[] = {years, rows, columns};
  const char* names[] = {"time", "lat", "lon"};
  for (int d = 0; d < 3; ++d) {
    name(names[d]);
    integer(static_cast<uint32_t>(lengths[d]));
  }
  integer(0);  // no global attributes
  integer(0);
  integer(VARIABLES);
  integer(4);
  // Each variable's header: name, dimensions, no attributes, type, size and where it begins.
  struct Variable {
    const char* name;
    std::vector<uint32_t> dimensions;
    uint32_t type;
    uint32_t size;
  };
  const uint32_t values = static_cast<uint32_t>(years * rows * columns);
  const Variable variables[] = {
      {"time", {0}, INT, static_cast<uint32_t>(years) * 4},
      {"lat", {1}, FLOAT, static_cast<uint32_t>(rows) * 4},
      {"lon", {2}, FLOAT, static_cast<uint32_t>(columns) * 4},
      {"pdsi", {0, 1, 2}, FLOAT, values * 4},
  };
  // The header's size: what is written so far and, per variable, its name, dimension count,
  // dimensions, absent attributes (8), type, size and begin (12).
  std::size_t headerSize = bytes.size();
  for (const Variable& variable : variables) {
    const std::size_t nameLength = std::string(variable.name).size();
    headerSize +=
        4 + nameLength + (4 - nameLength % 4) % 4 + 4 + 4 * variable.dimensions.size() + 8 + 12;
  }
  uint32_t begin = static_cast<uint32_t>(headerSize);
  for (const Variable& variable : variables) {
    name(variable.name);
    integer(static_cast<uint32_t>(variable.dimensions.size()));
    for (uint32_t dimension : variable.dimensions) integer(dimension);
    integer(0);
    integer(0);
    integer(variable.type);
    integer(variable.size);
    integer(begin);
    begin += variable.size;
  }
  for (int32_t y = 0; y < years; ++y) integer(static_cast<uint32_t>(1000 + y * yearStep));
  for (int32_t r = 0; r < rows; ++r) real(10.0f + 0.5f * static_cast<float>(r));
  for (int32_t c = 0; c < columns; ++c) real(-100.0f + 0.5f * static_cast<float>(c));
  for (int32_t y = 0; y < years; ++y) {
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) real(value(y, r, c));
    }
  }
  return bytes;
}

float smallValue(int32_t year, int32_t row, int32_t column) {
  return static_cast<float>(year + row * 10 + column) * 0.25f;
}

TEST(ImportClassicWriter, WritesAFileTheImporterTakes) {
  ImportFolder folder;
  folder.write("a.nc", classicAtlas(2, 1, 2, smallValue));
  const ImportResult result = folder.run({"a.nc", "a"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(folder.read("a-grid.txt"),
            "  -100.00   10.00\n"
            "   -99.50   10.00\n");
  EXPECT_EQ(folder.read("a-recon.txt"),
            " YEAR  variable pdsi, units none, from a.nc; 2 cells; missing = -99.999\n"
            " 1000   0.000   0.250\n"
            " 1001   0.250   0.500\n");
}

// Damaged files made from a valid one: each refused with exit status 1, a message naming the
// file, and nothing left behind, however the library takes the damage (a refusal of its own,
// or a crash or stall that the guard stops).
TEST(ImportGuard, DamagedFilesAreRefusedWithNothingLeft) {
  const std::string valid = classicAtlas(3, 2, 2, smallValue);
  // Offsets in the classic header: 12 the dimension count, 16 the first dimension's name
  // length, 20 its name; the variable list follows the three dimensions at 68.
  auto patched = [&](std::size_t offset, const std::string& bytes) {
    std::string damaged = valid;
    damaged.replace(offset, bytes.size(), bytes);
    return damaged;
  };
  struct Case {
    const char* name;
    std::string file;
    bool refused = false;  // refused whatever the library makes of it
  };
  std::vector<Case> cases = {
      {"truncated in the header", valid.substr(0, 40), true},
      // Once imported with the cut values as zeros.
      {"truncated in the values", valid.substr(0, valid.size() - 10), true},
      {"name longer than NC_MAX_NAME", patched(16, std::string("\x00\x00\x01\x2c", 4))},
      {"name length near 2^32", patched(16, std::string("\xff\xff\xff\xf0", 4))},
      {"huge dimension count", patched(12, std::string("\x7f\xff\xff\xff", 4))},
      {"huge variable count", patched(72, std::string("\x7f\xff\xff\xff", 4))},
      {"variable begins past the end",
       patched(valid.find("pdsi") + 4 + 16 + 16, std::string("\x7f\xff\xff\x00", 4))},
      {"type tag destroyed", patched(8, std::string("\xff\xff\xff\xff", 4))},
  };
  for (std::size_t offset : {5u, 23u, 47u, 77u, 101u}) {
    cases.push_back({"byte flipped", patched(offset, std::string(1, '\xa5'))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFolder folder;
    folder.write("a.nc", c.file);
    const ImportResult result = folder.run({"a.nc", "a"});
    EXPECT_EQ(result.signal, 0);
    // A flip may leave a readable file; then it is imported whole.
    if (result.exitStatus == 0) {
      EXPECT_FALSE(c.refused);
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-grid.txt", "a-recon.txt", "a.nc"}));
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors.rfind("gridharvest-import: ", 0), 0u) << result.errors;
    EXPECT_NE(result.errors.find("'a.nc'"), std::string::npos) << result.errors;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
  }

  // A netCDF-4 file whose superblock (after the eight-byte signature) is destroyed.
  ImportFolder folder;
  folder.netcdfFromFixture("b.nc", "netcdf4_deflate.cdl", "nc4");
  std::string hdf = folder.read("b.nc");
  for (std::size_t i = 8; i < 48; ++i) hdf[i] = static_cast<char>(0x5a ^ i);
  folder.write("b.nc", hdf);
  const ImportResult result = folder.run({"b.nc", "b"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors.rfind("gridharvest-import: ", 0), 0u) << result.errors;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"b.nc"});
}

// A write that fails (the file size limit, with SIGXFSZ ignored, makes it fail with EFBIG)
// is refused naming the file; both temporary files go.
TEST(ImportSafety, WriteFailureLeavesNothing) {
  struct Case {
    std::size_t limit;
    const char* message;
  };
  // The grid file of 4 cells has 72 bytes, the reconstruction file more than 100; the limit
  // holds for the error stream too, so it leaves room for the message.
  const Case cases[] = {
      {70, "gridharvest-import: cannot write 'a-grid.txt': File too large\n"},
      {100, "gridharvest-import: cannot write 'a-recon.txt': File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ImportFolder folder;
    folder.write("a.nc", classicAtlas(3, 2, 2, smallValue));
    folder.runner().limitFileSize(c.limit);
    const ImportResult result = folder.run({"a.nc", "a"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, c.message);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
  }
}

// An interrupt while the files are written removes them: the temporary files, and the grid
// file when it was already in place without its reconstruction file. The signal is sent as soon
// as the temporary reconstruction file appears; a run may finish before it lands, so a few are
// tried, and at least one must be interrupted.
TEST(ImportSafety, InterruptRemovesTheFilesOfTheImport) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    ImportFolder folder;
    folder.write("a.nc", classicAtlas(400, 50, 100, smallValue));
    int interrupted = 0;
    for (int attempt = 0; attempt < 5 && interrupted == 0; ++attempt) {
      folder.runner().signalWhenCreated("a-recon.txt.", signalNumber);
      const ImportResult result = folder.run({"--force", "a.nc", "a"});
      if (result.signal == signalNumber) {
        ++interrupted;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"});
      } else {
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        std::filesystem::remove(folder.path() / "a-grid.txt");
        std::filesystem::remove(folder.path() / "a-recon.txt");
      }
    }
    EXPECT_EQ(interrupted, 1);
  }
}

// Allocation failures, under address-space limits from too small for anything to enough for
// the whole import: each run either imports or ends with exit status 1 and a message, never a
// crash, and leaves no temporary file. The limits rise by less than the writer's buffer, so
// that one of them fails once the temporary files exist, with the message of an allocation
// failure in the importer itself.
TEST(ImportSafety, AllocationFailureLeavesNoTemporaryFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit leaves";
#endif
#endif
  // Two steps 10000 years apart: few values to read, 10001 records of 1000 cells to write, so
  // that writing needs more memory than reading.
  ImportFolder folder;
  folder.write("a.nc", classicAtlas(2, 10, 100, smallValue, 10000));
  bool outOfMemory = false;
  bool imported = false;
  for (std::size_t megabytes = 48; megabytes <= 1024 && !imported; megabytes += 4) {
    SCOPED_TRACE(megabytes);
    folder.runner().limitAddressSpace(megabytes << 20);
    const ImportResult result = folder.run({"--force", "a.nc", "a"});
    EXPECT_EQ(result.signal, 0);
    // Too small a limit for the system to load the program's libraries at all.
    if (result.errors.find("error while loading shared libraries") != std::string::npos) continue;
    if (result.exitStatus == 0) {
      imported = true;
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-grid.txt", "a-recon.txt", "a.nc"}));
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors.rfind("gridharvest-import: ", 0), 0u) << result.errors;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.nc"}) << result.errors;
    if (result.errors == "gridharvest-import: not enough memory; nothing was written\n") {
      outOfMemory = true;
    }
  }
  EXPECT_TRUE(imported);
  EXPECT_TRUE(outOfMemory);
}

}  // namespace
}  // namespace gridharvest::testing
