#include "export/runresults.h"

#include <sys/stat.h>

#include "companion/companion.h"
#include "runformats/regionalaverage.h"

namespace gridharvest::runexport {

using companion::integerText;
using companion::quoted;

namespace {

// The modification time of `path` in nanoseconds; the files were just read, so stat fails only
// when one went away in the meantime.
int64_t modificationTime(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) companion::refuse("cannot read " + quoted(path));
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

std::string both(const RunResults& results) {
  return quoted(results.tablePath()) + " and " + quoted(results.averagePath());
}

void refuseDisagreement(const RunResults& results, const std::string& why) {
  companion::refuse(both(results) + " are not of the same run: " + why);
}

}  // namespace

RunResults::RunResults(const std::string& folder)
    : table_(folder),
      averagePath_(companion::runFilePath(folder, REGIONAL_AVERAGE_NAME)),
      average_(companion::readRunAverage(folder)) {
  const int32_t yearCount = table_.yearCount();
  if (static_cast<std::size_t>(yearCount) != average_.years.size()) {
    refuseDisagreement(*this,
                       "the table has " + companion::counted(yearCount, "year") + ", the average " +
                           companion::counted(static_cast<int64_t>(average_.years.size()), "year"));
  }
  const std::vector<int32_t>& years = table_.years();
  for (int k = 1; k <= yearCount; ++k) {
    if (years[static_cast<std::size_t>(k - 1)] != average_.years[static_cast<std::size_t>(k - 1)]) {
      refuseDisagreement(*this, "year " + integerText(k) + " is " +
                                    integerText(years[static_cast<std::size_t>(k - 1)]) +
                                    " in the table, " +
                                    integerText(average_.years[static_cast<std::size_t>(k - 1)]) +
                                    " in the average (line " + integerText(k + 1) + ")");
    }
  }
  // A run writes the table before the average; a table written after it is of another run.
  if (modificationTime(table_.path()) > modificationTime(averagePath_)) {
    refuseDisagreement(*this,
                       "the table was written after the average (where a copy did not keep "
                       "the files' times, touch the average to take them as one run)");
  }
}

}  // namespace gridharvest::runexport
