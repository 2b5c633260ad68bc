/*
 * Holds a table and an average to one run through a single check, begun with their years and
 * completed by the first pass over the rows.
 */
#include "export/runresults.h"

namespace gridharvest::runexport {

// sameRun_ is built from average_ and table_, so both must stay declared before it.
RunResults::RunResults(const std::string& folder)
    : table_(folder),
      averagePath_(companion::runFilePath(folder, REGIONAL_AVERAGE_NAME)),
      average_(companion::readRunAverage(folder)),
      sameRun_(average_, table_.years()) {
  // Years that differ are told before any row is read.
  if (sameRun_.yearsFault()) {
    companion::refuseUnlessSameRun(sameRun_, table_.path(), averagePath_);
  }
}

void RunResults::readRows(int32_t batchRows, int threads, const ExtractTableRows::BatchStep& make,
                          const ExtractTableRows::BatchStep& deliver) {
  if (checked_) {
    table_.read(batchRows, threads, make, deliver);
    return;
  }
  table_.read(batchRows, threads, make, deliver, &sameRun_);
  // deliver has already been handed rows by now, so output made from them is provisional until
  // this passes.
  companion::refuseUnlessSameRun(sameRun_, table_.path(), averagePath_);
  checked_ = true;
}

}  // namespace gridharvest::runexport
