#include "tables/tables.h"

#include <sys/mman.h>

#include <new>

#include "textio/textfield.h"

namespace gridharvest {

namespace {

// Anonymous private mappings are zero-filled on first touch; MAP_NORESERVE keeps the 576 MB of
// the value matrix from being charged against the commit limit while it is never written.
void* mapZeroed(std::size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

}  // namespace

std::string_view trimmedName(const NameText& field) {
  std::string_view text(field.data(), field.size());
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

void setName(NameText& field, std::string_view name) { writeIntoText(field, name); }

void WorkingTablesDeleter::operator()(WorkingTables* tables) const {
  munmap(tables->valueMatrix.slots, VALUE_MATRIX_BYTES);
  munmap(tables, sizeof(WorkingTables));
}

WorkingTablesPtr createWorkingTables() {
  static_assert(std::is_trivially_default_constructible_v<WorkingTables>);
  // Default-initialising a trivial type writes nothing, so the fresh pages stay untouched and
  // every field keeps the zero of the mapping: the initial state of the run.
  auto* tables = new (mapZeroed(sizeof(WorkingTables))) WorkingTables;
  tables->valueMatrix.slots = static_cast<float*>(mapZeroed(VALUE_MATRIX_BYTES));
  tables->valueMatrix.leading = TABLE_CAPACITY;
  setName(tables->options.gridFileName, "");
  setName(tables->options.reconstructionFileName, "");
  setName(tables->outputFileName, "");
  return WorkingTablesPtr(tables);
}

}  // namespace gridharvest
