#include "exports/exports.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exports/frames.h"
#include "exports/names.h"
#include "runformats/cellplots.h"
#include "runformats/extracttable.h"
#include "runformats/frames.h"
#include "tables/notices.h"
#include "textio/input.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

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
  TextInput input = TextInput::openFile(EXTRACT_TABLE_NAME);
  ExtractTable table = extractTableOver(tables);
  const ExtractTableRefusal refusal = readExtractTable(input, table);
  input.close();
  if (refusal != ExtractTableRefusal::None) {
    announceCapacityExceeded(console, EXTRACT_TABLE_NAME, refusedCount(refusal));
    console.output.text("; no animation frames are written.").newRecord();
    return;
  }
  NameText nameField;
  blank(nameField, NAME_LENGTH);
  mkpltfl2(table, FRAME_LIST_NAME, nameField, MISSING_VALUE, console);
}

void writeCellPlotFiles(WorkingTables& tables) {
  TextOutput list = TextOutput::openFile(CELL_PLOT_LIST_NAME);
  const AtlasCode& atlas = tables.options.atlasCode;
  // The year part of the lines is the same for every cell: render it once.
  int recordCount = tables.recordCount > 0 ? tables.recordCount : 0;
  auto renderedYears = std::make_unique_for_overwrite<char[]>(
      static_cast<std::size_t>(CELL_PLOT_YEAR_COLUMNS) * static_cast<std::size_t>(recordCount));
  renderCellPlotYears(&tables.yearAxis[1], recordCount, renderedYears.get());

  std::vector<int32_t> entries;
  walkSelection(tables.options.stride, tables.selectionCount,
                [&](int32_t entry) { entries.push_back(entry); });

  writeNewFiles(
      entries.size(), 64, tables.outputFileName,
      [&](std::size_t i, NameText& name) {
        const int32_t cell = tables.selectionList[entries[i]];
        cellPlotFileName(atlas, tables.gridTable.longitude[cell], tables.gridTable.latitude[cell],
                         name);
      },
      [&](std::size_t i, TextOutput& file) {
        const int32_t cell = tables.selectionList[entries[i]];
        renderCellPlotFile(file, atlas, tables.gridTable.longitude[cell],
                           tables.gridTable.latitude[cell], tables.valueMatrix.series(cell),
                           renderedYears.get(), recordCount);
      },
      [&](const NameText& name) { writeCellPlotListLine(list, name); });
  list.close();
}

}  // namespace gridharvest
