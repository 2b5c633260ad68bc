#include "import/atlasfiles.h"

#include <fcntl.h>
#include <signal.h>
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

#include "import/progress.h"
#include "import/refusal.h"
#include "tables/tables.h"
#include "textio/fixedread.h"
#include "textio/format.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest::atlasimport {

namespace {

constexpr int VALUE_WIDTH = 8;
constexpr int VALUE_DECIMALS = 3;
constexpr int YEAR_WIDTH = 5;

// Temporary files that an interrupt must remove, kept where a signal handler can reach them.
constexpr int TEMPORARY_SLOTS = 2;
constexpr std::size_t PATH_ROOM = 4096;
char temporaryPaths[TEMPORARY_SLOTS][PATH_ROOM];
volatile sig_atomic_t temporaryInUse[TEMPORARY_SLOTS];

extern "C" void removeTemporariesAndStop(int signalNumber) {
  for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot) {
    if (temporaryInUse[slot] != 0) ::unlink(temporaryPaths[slot]);
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

void catchInterrupts() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    ::signal(signalNumber, removeTemporariesAndStop);
}

[[noreturn]] void refuseSystem(int errorNumber, std::string_view doing, std::string_view name) {
  refuse("cannot " + std::string(doing) + " " + quoted(name) + ": " + std::strerror(errorNumber));
}

// A file beside `finalName`, removed when the object goes unless it has been renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& finalName, int slot) : finalName_(finalName), slot_(slot) {
    std::string pattern = finalName + ".XXXXXX";
    if (pattern.size() >= PATH_ROOM)
      refuse("the output name " + quoted(finalName) + " is too long");
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) refuseSystem(errno, "create", finalName);
    path_ = pattern;
    std::memcpy(temporaryPaths[slot_], path_.c_str(), path_.size() + 1);
    temporaryInUse[slot_] = 1;
    // mkstemp makes the file private; the output gets the permissions of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    ::close(descriptor);
  }
  ~TemporaryFile() {
    if (temporaryInUse[slot_] != 0) ::unlink(path_.c_str());
    temporaryInUse[slot_] = 0;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

  // Renames the file into place; without `replace`, an existing file there is kept and refused.
  void moveIntoPlace(bool replace) {
    int status = replace ? ::rename(path_.c_str(), finalName_.c_str())
                         : ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, finalName_.c_str(),
                                       RENAME_NOREPLACE);
    if (status != 0 && !replace && errno == EINVAL) {
      // A file system without the no-replace rename: check, then rename.
      struct stat existing;
      if (::lstat(finalName_.c_str(), &existing) == 0) {
        errno = EEXIST;
      } else {
        status = ::rename(path_.c_str(), finalName_.c_str());
      }
    }
    if (status != 0) {
      if (errno == EEXIST) {
        refuse(quoted(finalName_) +
               " appeared while importing; it was kept (use --force to "
               "replace it)");
      }
      refuseSystem(errno, "write", finalName_);
    }
    temporaryInUse[slot_] = 0;
  }

 private:
  std::string finalName_;
  std::string path_;
  int slot_;
};

bool readsBackAs(float coordinate, int decimals) {
  char field[16];
  const int width = 6 + decimals;
  formatFixedReal(field, coordinate, width, decimals);
  float back = 0;
  return parseRealField(std::string_view(field, static_cast<std::size_t>(width)), 0, back) ==
             FieldStatus::Ok &&
         back == coordinate && std::signbit(back) == std::signbit(coordinate);
}

void writeGridFile(const ImportedAtlas& atlas, const std::string& path) {
  const int decimals = coordinateDecimals(atlas);
  TextOutput output = TextOutput::openFile(path);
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
  refuse("the value " + realText(value) + " of cell " + countText(cell + 1) + " (longitude " +
         realText(atlas.longitude[at]) + ", latitude " + realText(atlas.latitude[at]) +
         ") in the year " + countText(atlas.firstYear + record) +
         " does not fit the reconstruction file's field of 8 columns with 3 decimals "
         "(-999.999 to 9999.999)");
}

// The value fields written so far, by the bits of their value. An atlas holds few distinct
// values (three decimals over a small range), so nearly every field is a copy of an earlier one;
// the writer still makes each distinct field. Every slot always holds a true pair, starting
// with zero, so a lookup needs no test for an empty slot.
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

void writeReconstructionFile(const ImportedAtlas& atlas, const std::string& path,
                             std::string_view header) {
  const std::size_t cells = static_cast<std::size_t>(atlas.cellCount());
  ValueFields fields;
  const char* missingField = fields.field(MISSING_VALUE);
  char missing[VALUE_WIDTH];
  std::memcpy(missing, missingField, VALUE_WIDTH);
  TextOutput output = TextOutput::openFile(path);
  output.text(" YEAR  ").text(header).newRecord();
  Progress progress("writing records", atlas.recordCount);
  for (int32_t record = 0; record < atlas.recordCount; ++record) {
    char* start = output.reserve(YEAR_WIDTH + VALUE_WIDTH * cells);
    char* field = start + formatFixedInteger(start, atlas.firstYear + record, YEAR_WIDTH);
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
        if (field[0] == '*' || std::isinf(values[cell])) {
          refuseValue(atlas, record, static_cast<int32_t>(cell), values[cell]);
        }
      }
    }
    output.commit(field);
    output.newRecord();
    progress.update(record + 1);
  }
  output.close();
}

}  // namespace

OutputNames outputNames(std::string_view prefix) {
  return {std::string(prefix) + "-grid.txt", std::string(prefix) + "-recon.txt"};
}

void requireOutputsFree(const OutputNames& names, bool force) {
  if (force) return;
  for (const std::string& name : {names.grid, names.reconstruction}) {
    struct stat existing;
    if (::lstat(name.c_str(), &existing) == 0) {
      refuse(quoted(name) + " exists; nothing was written (use --force to replace it)");
    }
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
  catchInterrupts();
  TemporaryFile grid(names.grid, 0);
  TemporaryFile reconstruction(names.reconstruction, 1);
  try {
    writeGridFile(atlas, grid.path());
    writeReconstructionFile(atlas, reconstruction.path(), header);
  } catch (const RunEnd& end) {
    // The text writers end a run on a failing write; here that is a refusal like any other.
    const std::string& name = end.subject == grid.path() ? names.grid : names.reconstruction;
    refuseSystem(end.systemError, "write", name);
  }
  grid.moveIntoPlace(force);
  try {
    reconstruction.moveIntoPlace(force);
  } catch (const Refusal&) {
    ::unlink(names.grid.c_str());  // the pair is incomplete: take back the first file
    throw;
  }
}

}  // namespace gridharvest::atlasimport
