/// The export as a whole: the run's results read and checked, every output asked for made
/// under a temporary name, and all of them renamed into place only once each is complete.
#pragma once

#include "export/options.h"

namespace gridharvest::runexport {

/// Writes the outputs `options` asks for; refuses (exit 1) an input or an output, leaving none
/// of the outputs behind.
void runExport(const ExportOptions& options);

/// "YYYY-MM-DDTHH:MM:SSZ" of `secondsSinceEpoch` in UTC, for the history attribute.
std::string utcTimestamp(int64_t secondsSinceEpoch);

}  // namespace gridharvest::runexport
