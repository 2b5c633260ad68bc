#include "exports/exports.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "exports/cellplots.h"
#include "exports/frames.h"
#include "exports/names.h"
#include "exports/rereader.h"
#include "tables/threads.h"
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

  std::vector<int32_t> entries;
  walkSelection(tables.options.stride, tables.selectionCount,
                [&](int32_t entry) { entries.push_back(entry); });

  // The files in batches. The names and whether each is taken are settled in selection order
  // first, a name met earlier in the batch counting as taken as its file will be; then the
  // files of the batch are written on all threads, each file by one; then the list follows in
  // selection order. A file that cannot be written ends the run as it would one file after the
  // other: the files of later entries are removed again and the list holds the earlier ones.
  struct Planned {
    NameText name;
    bool write = false;
    bool written = false;
    std::exception_ptr failure;
  };
  const int threads = threadCount();
  const std::size_t batch = static_cast<std::size_t>(threads) * 64;
  std::vector<Planned> plan;
  std::unordered_set<std::string_view> named;
  for (std::size_t first = 0; first < entries.size(); first += batch) {
    const std::size_t count = std::min(batch, entries.size() - first);
    plan.assign(count, Planned{});
    named.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const int32_t cell = tables.selectionList[entries[first + k]];
      cellPlotFileName(atlas, tables.gridTable.longitude[cell], tables.gridTable.latitude[cell],
                       plan[k].name);
      // A file of that name, from this run or an earlier one, is left as it is.
      const std::string_view name = trimmedName(plan[k].name);
      plan[k].write = !nameIsTaken(name) && named.insert(name).second;
    }
    runInParts(count, threads, 8, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        if (!plan[k].write) continue;
        const int32_t cell = tables.selectionList[entries[first + k]];
        try {
          writeCellPlotFile(trimmedName(plan[k].name), atlas, tables.gridTable.longitude[cell],
                            tables.gridTable.latitude[cell], tables.valueMatrix.series(cell),
                            renderedYears.get(), recordCount);
          plan[k].written = true;
        } catch (...) {
          plan[k].failure = std::current_exception();
          return;  // the rest of this part is not written, as after a failure one by one
        }
      }
    });
    for (std::size_t k = 0; k < count; ++k) {
      tables.outputFileName = plan[k].name;
      if (plan[k].failure) {
        for (std::size_t later = k + 1; later < count; ++later) {
          if (plan[later].written) {
            ::unlink(std::string(trimmedName(plan[later].name)).c_str());
          }
        }
        std::rethrow_exception(plan[k].failure);
      }
      if (!plan[k].write) continue;
      ListRecord(list)
          .text(std::string_view(plan[k].name.data(), NAME_LENGTH))
          .text("\t")
          .text("N")
          .end();
    }
  }
  list.close();
}

}  // namespace gridharvest
