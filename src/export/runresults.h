/// A run's results as the export takes them: the extract table and the regional average of one
/// run folder, refused unless they belong together (the same years, the average not older than
/// the table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/runfiles.h"

namespace gridharvest::runexport {

class RunResults {
 public:
  /// Reads the table and the average of `folder`; refuses (exit 1) a file missing or damaged,
  /// or the two when their years differ or the table was written after the average.
  explicit RunResults(const std::string& folder);

  const ExtractTable& table() const { return table_.table(); }
  const RegionalAverage& average() const { return average_; }
  const std::string& tablePath() const { return table_.path(); }
  const std::string& averagePath() const { return averagePath_; }

 private:
  companion::RunTable table_;
  std::string averagePath_;
  RegionalAverage average_;
};

}  // namespace gridharvest::runexport
