/// A run's results as the export takes them: the extract table, read row batch by row batch as
/// an output is made, and the regional average of one run folder, refused unless they are of
/// one run (companion::refuseUnlessSameRun: the years at once, the rest with the first reading
/// of the rows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/runfiles.h"

namespace gridharvest::runexport {

class RunResults {
 public:
  /// Reads the table's counts and years and the average of `folder`; refuses (exit 1) a file
  /// missing or damaged, or the two when their years differ.
  explicit RunResults(const std::string& folder);

  /// The cells the table announces: every one is read, or the reading is refused.
  int32_t cellCount() const { return table_.announcedRows(); }
  int32_t yearCount() const { return table_.yearCount(); }
  /// Year position k at years()[k - 1].
  const std::vector<int32_t>& years() const { return table_.years(); }
  /// Reads the table's rows in batches (companion::RunTableRows::read, refused there when the
  /// table is damaged or cut short); each call reads them anew. The first reading also refuses
  /// a table and an average that are not of one run, once the rows are read and before it
  /// returns.
  void readRows(int32_t batchRows, int threads, const ExtractTableRows::BatchStep& make,
                const ExtractTableRows::BatchStep& deliver);
  const RegionalAverage& average() const { return average_; }
  const std::string& tablePath() const { return table_.path(); }
  const std::string& averagePath() const { return averagePath_; }

 private:
  companion::RunTableRows table_;
  std::string averagePath_;
  RegionalAverage average_;
  SameRunCheck sameRun_;
  bool checked_ = false;  // the rows have been added to sameRun_ and found of the average's run
};

}  // namespace gridharvest::runexport
