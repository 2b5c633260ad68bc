// Writes the small synthetic sample atlas shipped in examples/: a 2.5-degree grid over North
// America (grid.txt, longitude first), its reconstruction file (recon.txt, years 1850 to 2005,
// values with 3 decimals, cells missing in the early years) and a site file (sites.txt, one
// header line). The values are a smooth deterministic field, so every run gives the same files.
//
//   make_sample_atlas OUTPUT_FOLDER

#include <cmath>
#include <cstdio>
#include <string>

#include "tables/tables.h"
#include "textio/output.h"
#include "textio/report.h"

namespace {

using namespace gridharvest;

constexpr float WEST = -125.0f;
constexpr float SOUTH = 25.0f;
constexpr float STEP = 2.5f;
constexpr int COLUMNS = 24;  // -125.0 to -67.5
constexpr int ROWS = 11;     // 25.0 to 50.0
constexpr int FIRST_YEAR = 1850;
constexpr int LAST_YEAR = 2005;

float cellLongitude(int cell) { return WEST + STEP * static_cast<float>(cell % COLUMNS); }
float cellLatitude(int cell) { return SOUTH + STEP * static_cast<float>(cell / COLUMNS); }

// A drought index-like value: a few travelling waves, rounded to thousandths, within -8..8.
float sampleValue(int cell, int year) {
  double x = cellLongitude(cell), y = cellLatitude(cell), t = year;
  double v = 3.0 * std::sin(0.21 * t + 0.05 * x) * std::cos(0.13 * t - 0.07 * y) +
             1.5 * std::sin(0.037 * t * (1.0 + 0.01 * y) + 0.3 * x) + 0.8 * std::cos(0.9 * t + y);
  return static_cast<float>(std::round(v * 1000.0) / 1000.0);
}

// The eastern cells start later, as tree-ring networks thin out back in time.
bool isMissing(int cell, int year) { return year < FIRST_YEAR + 2 * (cell % COLUMNS); }

void writeGrid(const std::string& folder) {
  TextOutput out = TextOutput::openFile(folder + "/grid.txt");
  for (int cell = 0; cell < COLUMNS * ROWS; ++cell) {
    out.real(cellLongitude(cell), 9, 2).real(cellLatitude(cell), 8, 2).newRecord();
  }
  out.close();
}

void writeReconstruction(const std::string& folder) {
  TextOutput out = TextOutput::openFile(folder + "/recon.txt");
  out.text(" YEAR  sample PDSI reconstruction, 264 cells of 2.5 degrees, missing = -99.999");
  out.newRecord();
  for (int year = FIRST_YEAR; year <= LAST_YEAR; ++year) {
    out.integer(year, 5);
    for (int cell = 0; cell < COLUMNS * ROWS; ++cell) {
      out.real(isMissing(cell, year) ? MISSING_VALUE : sampleValue(cell, year), 8, 3);
    }
    out.newRecord();
  }
  out.close();
}

void writeSites(const std::string& folder) {
  struct Site {
    float longitude, latitude;
    const char* name;
  };
  const Site sites[] = {
      {-105.27f, 40.01f, "Boulder"},    {-111.65f, 35.20f, "Flagstaff"},
      {-121.49f, 38.58f, "Sacramento"}, {-90.07f, 29.95f, "New Orleans"},
      {-84.39f, 33.75f, "Atlanta"},     {-93.27f, 44.98f, "Minneapolis"},
      {-77.04f, 38.91f, "Washington"},  {-0.13f, 51.51f, "London (outside the domain)"},
  };
  TextOutput out = TextOutput::openFile(folder + "/sites.txt");
  out.text("longitude latitude site").newRecord();
  for (const Site& site : sites) {
    out.real(site.longitude, 8, 2).real(site.latitude, 7, 2).skip(2).text(site.name).newRecord();
  }
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_sample_atlas OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  try {
    writeGrid(argv[1]);
    writeReconstruction(argv[1]);
    writeSites(argv[1]);
  } catch (const RunEnd& end) {
    std::fputs(reportText(end).c_str(), stderr);
    return 1;
  }
  return 0;
}
