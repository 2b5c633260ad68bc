#include "exports/exports.h"

#include <cstdint>
#include <memory>

#include "exports/cellplots.h"
#include "exports/frames.h"
#include "exports/names.h"
#include "exports/rereader.h"
#include "textio/input.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

constexpr std::string_view FRAME_LIST_NAME = "Gridharvest.lst";
constexpr std::string_view CELL_PLOT_LIST_NAME = "psdi.lst";

// The selection entries the cell plot export visits: 1, 1 + stride, 1 + 2 stride, ... up to the
// selection count, where a stride of 0 stands for 1. A negative stride visits entry 1 when it is
// the only one, and nothing otherwise.
template <typename Visit>
void walkSelection(int32_t stride, int32_t selectionCount, Visit visit) {
  if (stride < 0) {
    if (selectionCount == 1) visit(1);
    return;
  }
  int64_t step = stride == 0 ? 1 : stride;  // 64 bits: a huge stride must not wrap around
  for (int64_t entry = 1; entry <= selectionCount; entry += step) {
    visit(static_cast<int32_t>(entry));
  }
}

}  // namespace

void writeAnimationFrames(WorkingTables& tables, Console& console) {
  TextInput table = TextInput::openFile(EXTRACT_TABLE_NAME);
  ExtractTableContent content = readExtractTable(table, tables, console);
  table.close();
  if (content.refused) return;
  blank(tables.outputFileName, NAME_LENGTH);
  mkpltfl2(TABLE_CAPACITY, tables.valueMatrix.slots, &tables.yearAxis[1], FRAME_LIST_NAME,
           tables.outputFileName, content.yearCount, content.rowCount,
           &tables.gridTable.longitude[1], &tables.gridTable.latitude[1], MISSING_VALUE, console);
}

void writeCellPlotFiles(WorkingTables& tables) {
  TextOutput list = TextOutput::openFile(CELL_PLOT_LIST_NAME);
  const AtlasCode& atlas = tables.options.atlasCode;
  // The year part of the lines is the same for every cell: render it once.
  int recordCount = tables.recordCount > 0 ? tables.recordCount : 0;
  auto renderedYears = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(CELL_PLOT_YEAR_COLUMNS) * static_cast<std::size_t>(recordCount));
  renderCellPlotYears(&tables.yearAxis[1], recordCount, renderedYears.get());

  walkSelection(tables.options.stride, tables.selectionCount, [&](int32_t entry) {
    int32_t cell = tables.selectionList[entry];
    float longitude = tables.gridTable.longitude[cell];
    float latitude = tables.gridTable.latitude[cell];
    cellPlotFileName(atlas, longitude, latitude, tables.outputFileName);
    std::string_view name = trimmedName(tables.outputFileName);
    // A file of that name, from this run or an earlier one, is left as it is.
    if (nameIsTaken(name)) return;
    writeCellPlotFile(name, atlas, longitude, latitude, tables.valueMatrix.series(cell),
                      renderedYears.get(), recordCount);
    ListRecord(list)
        .text(std::string_view(tables.outputFileName.data(), NAME_LENGTH))
        .text("\t")
        .text("N")
        .end();
  });
  list.close();
}

}  // namespace gridharvest
