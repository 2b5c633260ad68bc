// The exhaustive nearest-cell search alone, as the yardstick of the proximity benchmark: every
// site inside the NADA domain compared with every cell by gcd, in cell order, with nothing else
// of a run around it (no dialogue, no reconstruction file, no console).
//
//   nearest_exhaustive GRID_FILE SITE_FILE HEADER_LINES [FOUND_FILE]
//
// Both files hold longitude then latitude on each line; the first HEADER_LINES lines of the site
// file are skipped. Prints the seconds the search took, on the clock and in processor time
// (the files are read before the clocks start), the sites searched and the cells. FOUND_FILE, when
// given, receives one FOUND line per site inside the domain, laid out as the program's console lays
// them out, for comparison.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "selection/proximity.h"
#include "tables/tables.h"
#include "textio/output.h"
#include "textio/report.h"

namespace {

using namespace gridharvest;

// Reads the first two numbers of each line after `skip` lines into slots 1, 2, ... of `table`;
// returns the count, or -1 when the file cannot be read, holds an unreadable line or too many.
int32_t readPairs(const char* name, int skip, CoordinateTable& table) {
  std::ifstream file(name);
  if (!file) return -1;
  std::string line;
  for (int i = 0; i < skip && std::getline(file, line); ++i) {
  }
  int32_t count = 0;
  while (std::getline(file, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (count == TABLE_CAPACITY) return -1;
    char* end = nullptr;
    float longitude = std::strtof(line.c_str(), &end);
    char* afterLongitude = end;
    float latitude = std::strtof(afterLongitude, &end);
    if (afterLongitude == line.c_str() || end == afterLongitude) return -1;
    ++count;
    table.longitude[count] = longitude;
    table.latitude[count] = latitude;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: nearest_exhaustive GRID_FILE SITE_FILE HEADER_LINES [FOUND_FILE]\n", stderr);
    return 2;
  }
  auto grid = std::make_unique<CoordinateTable>();
  auto sites = std::make_unique<CoordinateTable>();
  int32_t cellCount = readPairs(argv[1], 0, *grid);
  int32_t siteCount = readPairs(argv[2], std::atoi(argv[3]), *sites);
  if (cellCount < 0 || siteCount < 0) {
    std::fprintf(stderr, "nearest_exhaustive: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }

  const AtlasDomain domain = *atlasDomain(1);
  std::vector<int32_t> nearest(static_cast<std::size_t>(siteCount) + 1, 0);
  int32_t searched = 0;
  auto start = std::chrono::steady_clock::now();
  std::clock_t processorStart = std::clock();
  for (int32_t site = 1; site <= siteCount; ++site) {
    float longitude = sites->longitude[site];
    float latitude = sites->latitude[site];
    if (!isInsideDomain(domain, longitude, latitude)) continue;
    nearest[static_cast<std::size_t>(site)] =
        nearestCellExhaustive(*grid, cellCount, longitude, latitude);
    ++searched;
  }
  std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  double processorSeconds =
      static_cast<double>(std::clock() - processorStart) / static_cast<double>(CLOCKS_PER_SEC);
  std::printf("%.3f seconds (processor %.3f), %d sites searched, %d cells\n", seconds.count(),
              processorSeconds, searched, cellCount);

  if (argc == 5) {
    try {
      TextOutput out = TextOutput::openFile(argv[4]);
      for (int32_t site = 1; site <= siteCount; ++site) {
        int32_t cell = nearest[static_cast<std::size_t>(site)];
        if (cell == 0) continue;
        out.skip(1).text("FOUND > ");
        out.real(grid->longitude[cell], 8, 3).real(grid->latitude[cell], 8, 3);
        out.real(sites->longitude[site], 8, 3).real(sites->latitude[site], 8, 3).newRecord();
      }
      out.close();
    } catch (const RunEnd& end) {
      std::fputs(reportText(end).c_str(), stderr);
      return 1;
    }
  }
  return 0;
}
