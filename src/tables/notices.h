/// The run's notices about its input files: an input that holds more than the tables take, and
/// an atlas file that cannot be read. They are messages of this system, worded for its user;
/// the record rules they are written with, and the run's end they lead to, are textio's.
#pragma once

#include <span>
#include <string_view>

#include "textio/console.h"

namespace gridharvest {

/// The read-error report of an atlas file: an empty line, "Error reading " with the whole
/// 45-character name field, "On or about line : " with `line` in 5 columns; then the run stops
/// with ExitStatus::Stopped, so that a calling script sees the failure.
[[noreturn]] void reportReadError(Console& console, std::span<const char> nameField, int line);

/// Begins the notice of an input that needs more than TABLE_CAPACITY slots: an empty line and
/// " *** Capacity exceeded: " with `fileName`, " holds more than ", the capacity and `what`
/// ("cells", "sites", "records", ...). The record stays open for the caller's consequence.
void announceCapacityExceeded(Console& console, std::string_view fileName, std::string_view what);

/// Refuses an input that needs more than TABLE_CAPACITY slots: the capacity notice, then
/// "; nothing beyond the first" capacity "is kept."; then the run stops with
/// ExitStatus::Stopped.
[[noreturn]] void refuseCapacity(Console& console, std::string_view fileName,
                                 std::string_view what);

}  // namespace gridharvest
