// The grid coordinate file reader. The first byte gives the column-order answer, the rest is the
// file. It is read from memory cell by cell, as region selection reads it, and in one input of
// eight also by name from a file in a private folder, as proximity selection loads it (opening a
// file reserves a large buffer, which is slow under AddressSanitizer); both must give the same
// cells or the same read-error report, which names the cell whose pair failed. A file of plain
// lines (two plain numbers first on every line that is not blank) must give one cell per such
// line, with the numbers as strtof reads them.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzing.h"
#include "selection/gridfile.h"
#include "textio/format.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

namespace {

struct Outcome {
  bool stopped = false;  // the read-error report ended the run
  int32_t cellCount = 0;
  std::string console;
  std::vector<uint32_t> cells;  // longitude and latitude bits of every cell read
};

void keepCells(const WorkingTables& tables, int32_t count, Outcome& outcome) {
  outcome.cellCount = count;
  for (int32_t cell = 1; cell <= count; ++cell) {
    outcome.cells.push_back(std::bit_cast<uint32_t>(tables.gridTable.longitude[cell]));
    outcome.cells.push_back(std::bit_cast<uint32_t>(tables.gridTable.latitude[cell]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int32_t columnOrder = data[0] % 3;
  const bool byName = data[0] >= 0xE0;
  const std::string_view file = asText(data + 1, size - 1);
  WorkingTables& tables = workingTables();
  tables.options.gridColumnOrder = columnOrder;
  static FuzzConsole fuzzConsole;

  // From memory, cell by cell.
  Outcome fromMemory;
  {
    setName(tables.options.gridFileName, "grid.txt");
    Console& console = fuzzConsole.start("");
    TextInput input = TextInput::fromText(file, "grid.txt");
    int32_t cell = 1;
    try {
      while (readGridCell(input, tables, console, cell)) ++cell;
      keepCells(tables, cell - 1, fromMemory);
    } catch (const RunEnd& end) {
      check(isOwnStop(end), "a grid file ends the run only with the read-error report");
      fromMemory.stopped = true;
      fromMemory.console = fuzzConsole.written();
      char field[5];
      formatFixedInteger(field, cell, 5);
      check(fromMemory.console == "\n Error reading grid.txt" + std::string(37, ' ') +
                                      "\n On or about line : " + std::string(field, 5) + "\n",
            "the read-error report names the cell whose pair failed");
    }
  }

  // By name, the whole file.
  Outcome fromFile = fromMemory;
  if (byName) {
    fromFile = Outcome{};
    const std::string path = writePrivateFile("grid.txt", file);
    check(path.size() <= NAME_LENGTH, "the file name fits its field");
    setName(tables.options.gridFileName, path);
    Console& console = fuzzConsole.start("");
    try {
      loadGridTable(tables, console);
      keepCells(tables, tables.cellCount, fromFile);
    } catch (const RunEnd& end) {
      check(isOwnStop(end), "a grid file ends the run only with the read-error report");
      fromFile.stopped = true;
      fromFile.console = fuzzConsole.written();
      const std::size_t nameAt = fromFile.console.find(path);
      check(nameAt != std::string::npos, "the report names the file");
      // The name field: the path and its padding to 45 characters.
      fromFile.console.replace(nameAt, NAME_LENGTH, "grid.txt" + std::string(NAME_LENGTH - 8, ' '));
    }
  }
  check(fromMemory.stopped == fromFile.stopped && fromMemory.console == fromFile.console,
        "a grid file read by name ends as read from memory");
  check(fromMemory.cells == fromFile.cells, "a grid file read by name gives the same cells");

  std::vector<float> numbers;
  if (plainPairs(file, numbers)) {
    check(!fromMemory.stopped, "a file of plain lines is read to its end");
    check(static_cast<std::size_t>(fromMemory.cellCount) * 2 == numbers.size(),
          "one cell per plain line");
    for (std::size_t i = 0; i < numbers.size(); i += 2) {
      // Longitude first for the answer 1, latitude first for any other.
      const float longitude = columnOrder == 1 ? numbers[i] : numbers[i + 1];
      const float latitude = columnOrder == 1 ? numbers[i + 1] : numbers[i];
      check(fromMemory.cells[i] == std::bit_cast<uint32_t>(longitude) &&
                fromMemory.cells[i + 1] == std::bit_cast<uint32_t>(latitude),
            "a plain line gives its cell");
    }
  }
  return 0;
}
