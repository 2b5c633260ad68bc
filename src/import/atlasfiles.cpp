#include "import/atlasfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "companion/outputfile.h"
#include "import/progress.h"
#include "import/refusal.h"
#include "platform/mapping.h"
#include "platform/threads.h"
#include "selection/gridfile.h"
#include "series/reconstruction.h"
#include "tables/tables.h"
#include "textio/fixedread.h"
#include "textio/format.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest::atlasimport {

namespace {

// Records formatted together before they are written, about this many bytes: large writes,
// and work enough for every thread.
constexpr std::size_t BATCH_BYTES = std::size_t{16} << 20;
// Records a thread takes at a time, about this many bytes: small, so that a thread slowed down
// by the writing or by other work takes fewer, large enough that taking them costs nothing.
constexpr std::size_t PART_BYTES = std::size_t{256} << 10;

[[noreturn]] void refuseSystem(int errorNumber, std::string_view doing, std::string_view name) {
  refuse("cannot " + std::string(doing) + " " + quoted(name) + ": " + std::strerror(errorNumber));
}

bool readsBackAs(float coordinate, int decimals) {
  char field[16];
  const int width = 6 + decimals;
  formatFixedReal(field, coordinate, width, decimals);
  float back = 0;
  return parseRealField(std::string_view(field, static_cast<std::size_t>(width)), 0, back) ==
             FieldStatus::Ok &&
         back == coordinate && std::signbit(back) == std::signbit(coordinate);
}

// One cell a line, longitude first: the file is read with the column-order answer
// LONGITUDE_FIRST.
void writeGridFile(const ImportedAtlas& atlas, TextOutput& output) {
  const int decimals = coordinateDecimals(atlas);
  for (int32_t cell = 0; cell < atlas.cellCount(); ++cell) {
    const std::size_t at = static_cast<std::size_t>(cell);
    output.skip(1)
        .real(atlas.longitude[at], 6 + decimals, decimals)
        .real(atlas.latitude[at], 6 + decimals, decimals)
        .newRecord();
  }
  output.close();
}

[[noreturn]] void refuseValue(const ImportedAtlas& atlas, int32_t record, int32_t cell,
                              float value) {
  const std::size_t at = static_cast<std::size_t>(cell);
  refuse("the value " + realText(value) + " of the variable " + quoted(atlas.variable) +
         " at cell " + countText(cell + 1) + " (longitude " + realText(atlas.longitude[at]) +
         ", latitude " + realText(atlas.latitude[at]) + ") in the year " +
         countText(atlas.firstYear + record) + " does not fit the reconstruction file's field of " +
         countText(VALUE_WIDTH) + " columns with " + countText(VALUE_DECIMALS) +
         " decimals (-999.999 to 9999.999)");
}

// The value fields written so far, by the bits of their value. An atlas holds few distinct
// values (three decimals over a small range), so nearly every field is a copy of an earlier one;
// the writer still makes each distinct field. Every slot always holds a true pair, starting
// with zero, so a lookup needs no test for an empty slot.
// bench/ab_bench.sh import: user time 1.17x less on 2 cores, 1.44x on 15 (2027-01)
class ValueFields {
 public:
  ValueFields() : slots_(new Slot[SLOTS]) {
    Slot zero{};
    zero.bits = std::bit_cast<uint32_t>(0.0f);
    formatFixedReal(zero.field, 0.0f, VALUE_WIDTH, VALUE_DECIMALS);
    std::fill(slots_.get(), slots_.get() + SLOTS, zero);
  }
  /// The field of `value`, VALUE_WIDTH characters.
  const char* field(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    Slot& slot = slots_[(bits * 2654435761u) >> (32 - SLOT_BITS)];
    if (slot.bits != bits) {
      slot.bits = bits;
      formatFixedReal(slot.field, value, VALUE_WIDTH, VALUE_DECIMALS);
    }
    return slot.field;
  }

 private:
  static constexpr int SLOT_BITS = 16;
  static constexpr std::size_t SLOTS = std::size_t{1} << SLOT_BITS;
  struct Slot {
    uint32_t bits;
    char field[VALUE_WIDTH];
  };
  std::unique_ptr<Slot[]> slots_;
};

// Formats record `record` into `line` (YEAR_WIDTH + VALUE_WIDTH * cells characters and a line
// feed); returns the first cell whose value does not fit its field, or -1.
int64_t formatRecord(const ImportedAtlas& atlas, int32_t record, const char* missing,
                     ValueFields& fields, char* line) {
  const std::size_t cells = static_cast<std::size_t>(atlas.cellCount());
  char* field = line + formatFixedInteger(line, atlas.firstYear + record, YEAR_WIDTH);
  const int32_t row = atlas.row[static_cast<std::size_t>(record)];
  if (row < 0) {
    for (std::size_t cell = 0; cell < cells; ++cell, field += VALUE_WIDTH) {
      std::memcpy(field, missing, VALUE_WIDTH);
    }
  } else {
    const float* values = atlas.values.get() + static_cast<std::size_t>(row) * cells;
    for (std::size_t cell = 0; cell < cells; ++cell, field += VALUE_WIDTH) {
      std::memcpy(field, fields.field(values[cell]), VALUE_WIDTH);
      // The writer marks a value too wide for the field; an infinity fits but is no value.
      if (field[0] == '*' || std::isinf(values[cell])) return static_cast<int64_t>(cell);
    }
  }
  *field = '\n';
  return -1;
}

// The reconstruction file, written to `path` (the temporary file of `finalName`). Every record
// has the same length, so a batch of records is formatted on all threads at once, each thread
// into its own records of one buffer, and written whole by one of them while the others format
// the next batch.
void writeReconstructionFile(const ImportedAtlas& atlas, const std::string& path,
                             const std::string& finalName, std::string_view header) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0) refuseSystem(errno, "write", finalName);
  struct Closer {
    int descriptor;
    ~Closer() {
      if (descriptor >= 0) ::close(descriptor);
    }
  } closer{descriptor};
  auto write = [&](const char* data, std::size_t size) {
    if (const int error = writeAll(descriptor, std::string_view(data, size)); error != 0) {
      refuseSystem(error, "write", finalName);
    }
  };
  const std::string headerLine = " YEAR  " + std::string(header) + "\n";
  write(headerLine.data(), headerLine.size());

  const std::size_t cells = static_cast<std::size_t>(atlas.cellCount());
  const std::size_t recordBytes = YEAR_WIDTH + VALUE_WIDTH * cells + 1;
  const std::size_t batchRecords = std::max<std::size_t>(1, BATCH_BYTES / recordBytes);
  const std::size_t partRecords = std::max<std::size_t>(1, PART_BYTES / recordBytes);
  // One thread more than the run's count: the one that writes may wait for the disk while the
  // others format, and takes pieces too once its batch is out.
  const int threads = threadCount() + 1;
  std::vector<ValueFields> fields(static_cast<std::size_t>(threads));
  char missing[VALUE_WIDTH];
  std::memcpy(missing, fields[0].field(MISSING_VALUE), VALUE_WIDTH);
  const std::size_t records = static_cast<std::size_t>(atlas.recordCount);
  // Two batches: one is written out while the next is formatted.
  const std::size_t batchBytes = std::min(batchRecords, records) * recordBytes;
  // On large pages, asked for at once: written whole, they cost a few faults instead of one for
  // every small page.
  ZeroedMapping batches[2] = {ZeroedMapping(batchBytes, PageSize::Large),
                              ZeroedMapping(batchBytes, PageSize::Large)};
  for (ZeroedMapping& batch : batches) batch.populate();
  // The batch formatted last, waiting to be written.
  const char* pending = nullptr;
  std::size_t pendingBytes = 0;
  Progress progress("writing records", atlas.recordCount);
  for (std::size_t first = 0, turn = 0; first < records; first += batchRecords, turn ^= 1) {
    char* const batch = static_cast<char*>(batches[turn].data());
    const std::size_t count = std::min(batchRecords, records - first);
    const std::size_t pieces = (count + partRecords - 1) / partRecords;
    // Per piece, the first value that does not fit: its record and cell.
    std::vector<std::pair<int32_t, int64_t>> unfit(pieces, {-1, -1});
    int writeError = 0;
    // The first item writes the batch before, the others are the pieces of this one: the
    // writing starts at once, and the pieces go each to the first thread free.
    runEach(pieces + 1, threads, [&](std::size_t worker, std::size_t item) {
      if (item == 0) {
        if (pending != nullptr) writeError = writeAll(descriptor, {pending, pendingBytes});
        return;
      }
      const std::size_t piece = item - 1;
      const std::size_t end = std::min(count, (piece + 1) * partRecords);
      for (std::size_t r = piece * partRecords; r < end; ++r) {
        const int32_t record = static_cast<int32_t>(first + r);
        const int64_t cell =
            formatRecord(atlas, record, missing, fields[worker], batch + r * recordBytes);
        if (cell >= 0) {
          unfit[piece] = {record, cell};
          return;
        }
      }
    });
    // The pieces follow one another, so the first piece with a misfit has the first one.
    for (const auto& [record, cell] : unfit) {
      if (record >= 0) {
        const float* values =
            atlas.values.get() +
            static_cast<std::size_t>(atlas.row[static_cast<std::size_t>(record)]) * cells;
        refuseValue(atlas, record, static_cast<int32_t>(cell), values[cell]);
      }
    }
    if (writeError != 0) refuseSystem(writeError, "write", finalName);
    pending = batch;
    pendingBytes = count * recordBytes;
    progress.update(static_cast<int64_t>(first + count));
  }
  if (pending != nullptr) write(pending, pendingBytes);
  closer.descriptor = -1;
  if (::close(descriptor) != 0) refuseSystem(errno, "write", finalName);
}

}  // namespace

OutputNames outputNames(std::string_view prefix) {
  return {std::string(prefix) + "-grid.txt", std::string(prefix) + "-recon.txt"};
}

void requireOutputsFree(const OutputNames& names, bool force) {
  for (const std::string& name : {names.grid, names.reconstruction}) {
    companion::requireOutputAllowed(name, force);
  }
}

int coordinateDecimals(const ImportedAtlas& atlas) {
  for (int decimals = 2; decimals < 9; ++decimals) {
    bool exact = true;
    for (int32_t cell = 0; exact && cell < atlas.cellCount(); ++cell) {
      const std::size_t at = static_cast<std::size_t>(cell);
      exact =
          readsBackAs(atlas.longitude[at], decimals) && readsBackAs(atlas.latitude[at], decimals);
    }
    if (exact) return decimals;
  }
  return 9;
}

void writeAtlasFiles(const ImportedAtlas& atlas, const OutputNames& names, std::string_view header,
                     bool force) {
  companion::OutputFile grid(names.grid, force);
  companion::OutputFile reconstruction(names.reconstruction, force);
  try {
    writeGridFile(atlas, grid.out());
    writeReconstructionFile(atlas, reconstruction.temporaryPath(), names.reconstruction, header);
  } catch (const RunEnd& end) {
    // The text writer ends a run on a failing write; here that is a refusal like any other.
    refuseSystem(end.systemError, "write", names.grid);
  }
  // Never a grid file without its reconstruction file: a grid file already in place goes again
  // when the reconstruction file cannot follow it.
  companion::OutputFile::commitTogether({&grid, &reconstruction});
}

}  // namespace gridharvest::atlasimport
