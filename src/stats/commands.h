/// The command line of gridharvest-stats: its commands (composite, area, events, rank, mean),
/// their options and the CSV each writes, the help and version texts, and the refusals of a
/// command line, of years the run lacks and of outputs that cannot be written.
#pragma once

#include <span>

namespace gridharvest::stats {

/// Runs gridharvest-stats with `arguments` (those after the program name) in the current
/// folder; returns the exit status (0 written, 1 refused input or output, 2 wrong command line).
int runStats(std::span<const char* const> arguments);

}  // namespace gridharvest::stats
