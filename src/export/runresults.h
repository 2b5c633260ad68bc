/// A run's results as the export takes them: the extract table, read row batch by row batch as
/// an output is made, and the regional average of one run folder, refused unless they belong
/// together (the same years, the average not older than the table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/runfiles.h"

namespace gridharvest::runexport {

class RunResults {
 public:
  /// Reads the table's counts and years and the average of `folder`; refuses (exit 1) a file
  /// missing or damaged, or the two when their years differ or the table was written after
  /// the average.
  explicit RunResults(const std::string& folder);

  /// The cells the table announces: every one is read, or the reading is refused.
  int32_t cellCount() const { return table_.announcedRows(); }
  int32_t yearCount() const { return table_.yearCount(); }
  /// Year position k at years()[k - 1].
  const std::vector<int32_t>& years() const { return table_.years(); }
  /// Reads the table's rows in batches (companion::RunTableRows::read, refused there when the
  /// table is damaged or cut short); each call reads them anew.
  void readRows(int32_t batchRows, int threads, const ExtractTableRows::BatchStep& make,
                const ExtractTableRows::BatchStep& deliver) {
    table_.read(batchRows, threads, make, deliver);
  }
  const RegionalAverage& average() const { return average_; }
  const std::string& tablePath() const { return table_.path(); }
  const std::string& averagePath() const { return averagePath_; }

 private:
  companion::RunTableRows table_;
  std::string averagePath_;
  RegionalAverage average_;
};

}  // namespace gridharvest::runexport
