// Writes a synthetic atlas of real size for benchmarks and stress runs: a half-degree grid over
// North America (grid.txt, longitude first, one cell per line) and its reconstruction file
// (recon.txt: one header line, then one record per year from year 0, the year in 5 columns and
// one value per cell in 8 columns with 3 decimals, within -8..8). Each cell's series begins in
// a year of its own, most of them in the early centuries, and is -99.999 before it, as in the
// real atlases. The values follow a seeded random process, so the same sizes give the same files.
//
//   make_bench_atlas OUTPUT_FOLDER [CELLS [YEARS]]     (defaults: 11396 cells, 2006 years)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int DEFAULT_CELLS = 11396;
constexpr int DEFAULT_YEARS = 2006;
constexpr int MISSING_THOUSANDTHS = -99999;

// Candidate cells: 0.5-degree centres from 168.75 W to 52.25 W and from 14.75 N to 89.75 N.
constexpr double WEST = -168.75;
constexpr double SOUTH = 14.75;
constexpr double STEP = 0.5;
constexpr int GRID_COLUMNS = 234;  // -168.75 to -52.25
constexpr int GRID_ROWS = 151;     // 14.75 to 89.75

struct Cell {
  double longitude;
  double latitude;
  int firstYear;  // values before this year are missing
};

// A small, fast, seeded generator (xorshift64*), so that the files do not depend on the library.
struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// The cells inside an ellipse around the middle of the continent, widened until there are
// enough of them; the first `count` in row order (south to north, west to east) are kept.
std::vector<Cell> chooseCells(int count, int years, Random& random) {
  auto inside = [](double longitude, double latitude, double scale) {
    double x = (longitude + 110.0) / 58.0, y = (latitude - 45.0) / 30.0;
    return x * x + y * y <= scale;
  };
  double scale = 0.5;
  for (;; scale *= 1.1) {
    int found = 0;
    for (int row = 0; row < GRID_ROWS; ++row)
      for (int column = 0; column < GRID_COLUMNS; ++column)
        found += inside(WEST + STEP * column, SOUTH + STEP * row, scale);
    if (found >= count || found == GRID_ROWS * GRID_COLUMNS) break;
  }
  std::vector<Cell> cells;
  for (int row = 0; row < GRID_ROWS && static_cast<int>(cells.size()) < count; ++row) {
    for (int column = 0; column < GRID_COLUMNS && static_cast<int>(cells.size()) < count;
         ++column) {
      double longitude = WEST + STEP * column, latitude = SOUTH + STEP * row;
      if (!inside(longitude, latitude, scale)) continue;
      // A few series reach back to the start; most begin somewhere in the first 80 per cent.
      double u = random.uniform();
      int firstYear = u < 0.1 ? 0 : static_cast<int>(u * u * 0.8 * years);
      cells.push_back(Cell{longitude, latitude, firstYear});
    }
  }
  return cells;
}

// Right-aligned digits of a non-negative number ending at `end`; returns the first written.
char* digitsBackwards(char* end, unsigned value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// Thousandths as an 8-column field with 3 decimals: "  -1.234", " -99.999", "   0.500".
void writeValueField(char* field, int thousandths) {
  std::fill(field, field + 8, ' ');
  unsigned magnitude = static_cast<unsigned>(thousandths < 0 ? -thousandths : thousandths);
  char* cursor = digitsBackwards(field + 8, magnitude % 1000);
  while (cursor > field + 5) *--cursor = '0';
  *--cursor = '.';
  cursor = digitsBackwards(cursor, magnitude / 1000);
  if (thousandths < 0) *--cursor = '-';
}

bool writeGrid(const std::string& path, const std::vector<Cell>& cells) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  for (const Cell& cell : cells) std::fprintf(file, "%9.2f %8.2f\n", cell.longitude, cell.latitude);
  return std::fclose(file) == 0;
}

bool writeReconstruction(const std::string& path, const std::vector<Cell>& cells, int years,
                         Random& random) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  std::fprintf(file,
               " YEAR  synthetic PDSI reconstruction, %zu cells of 0.5 degrees, missing = "
               "-99.999\n",
               cells.size());
  std::vector<char> line(5 + 8 * cells.size() + 1);
  std::vector<double> level(cells.size(), 0.0);  // a slowly wandering state per cell
  for (int year = 0; year < years; ++year) {
    std::fill(line.begin(), line.begin() + 5, ' ');
    digitsBackwards(line.data() + 5, static_cast<unsigned>(year));
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
      int thousandths = MISSING_THOUSANDTHS;
      if (year >= cells[cell].firstYear) {
        level[cell] = 0.6 * level[cell] + 2.4 * (random.uniform() + random.uniform() - 1.0);
        double value = std::clamp(level[cell], -8.0, 8.0);
        thousandths = static_cast<int>(value * 1000.0 + (value < 0 ? -0.5 : 0.5));
      }
      writeValueField(line.data() + 5 + 8 * cell, thousandths);
    }
    line.back() = '\n';
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
      std::fclose(file);
      return false;
    }
  }
  return std::fclose(file) == 0;
}

int argumentOr(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fputs("usage: make_bench_atlas OUTPUT_FOLDER [CELLS [YEARS]]\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const int cellCount = argumentOr(argc, argv, 2, DEFAULT_CELLS);
  const int years = argumentOr(argc, argv, 3, DEFAULT_YEARS);
  if (cellCount < 0 || cellCount > GRID_ROWS * GRID_COLUMNS || years < 0 || years > 99999) {
    std::fprintf(stderr, "make_bench_atlas: cells must be 0 to %d and years 0 to 99999\n",
                 GRID_ROWS * GRID_COLUMNS);
    return 2;
  }
  Random random{0x9E3779B97F4A7C15ULL};
  const std::vector<Cell> cells = chooseCells(cellCount, years, random);
  if (!writeGrid(folder + "/grid.txt", cells) ||
      !writeReconstruction(folder + "/recon.txt", cells, years, random)) {
    std::perror(("make_bench_atlas: " + folder).c_str());
    return 1;
  }
  return 0;
}
