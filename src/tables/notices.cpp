/*
 * Words the messages about unusable input files and ends the run after them. The capacity notice
 * is built in two stages: announceCapacityExceeded leaves its sentence unfinished, and
 * refuseCapacity completes it before stopping.
 */
#include "tables/notices.h"

#include <string>

#include "tables/tables.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest {

void reportReadError(Console& console, std::span<const char> nameField, int line) {
  TextOutput& out = console.output;
  out.newRecord().skip(1).text("Error reading ");
  // The field goes out at its full length, trailing blanks included; the span's size bounds it, so
  // no terminator is needed.
  out.text(std::string_view(nameField.data(), nameField.size())).newRecord();
  out.skip(1).text("On or about line : ").integer(line, 5).newRecord();
  stopRun();
}

void announceCapacityExceeded(Console& console, std::string_view fileName, std::string_view what) {
  const std::string capacity = std::to_string(TABLE_CAPACITY);
  console.output.newRecord().text(" *** Capacity exceeded: ").text(fileName);
  console.output.text(" holds more than ").text(capacity).text(" ").text(what);
}

void refuseCapacity(Console& console, std::string_view fileName, std::string_view what) {
  announceCapacityExceeded(console, fileName, what);
  const std::string capacity = std::to_string(TABLE_CAPACITY);
  // Continues the open record, giving for example "holds more than 12000 cells; nothing beyond the
  // first 12000 is kept."
  console.output.text("; nothing beyond the first ").text(capacity).text(" is kept.").newRecord();
  stopRun();
}

}  // namespace gridharvest
