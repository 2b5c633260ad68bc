#include "tables/tables.h"

#include <new>
#include <utility>

#include "textio/textfield.h"

namespace gridharvest {

std::string_view trimmedName(const NameText& field) {
  std::string_view text(field.data(), field.size());
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

void setName(NameText& field, std::string_view name) { writeIntoText(field, name); }

WorkingTablesPtr createWorkingTables() {
  static_assert(std::is_trivially_default_constructible_v<WorkingTables>);
  // Default-initialising a trivial type writes nothing, so the fresh pages stay untouched and
  // every field keeps the zero of the mapping: the initial state of the run.
  WorkingTablesDeleter storage{ZeroedMapping(sizeof(WorkingTables)),
                               ZeroedMapping(VALUE_MATRIX_BYTES)};
  auto* tables = new (storage.tables.data()) WorkingTables;
  tables->valueMatrix.slots = static_cast<float*>(storage.matrix.data());
  tables->valueMatrix.leading = TABLE_CAPACITY;
  setName(tables->options.gridFileName, "");
  setName(tables->options.reconstructionFileName, "");
  setName(tables->outputFileName, "");
  return WorkingTablesPtr(tables, std::move(storage));
}

}  // namespace gridharvest
