/// What extract learns of its inputs before the work, to check the options against them and to
/// report them: the files opened and pinned, the grid's cells and extent, the reconstruction
/// file's years, the cells a region holds and the sites inside the domain. Reads each input
/// with the dialogue's own readers, so that what it counts is what the dialogue will find.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/settings.h"
#include "textio/report.h"

namespace gridharvest::extract {

/// An input file held open from the checks to the end of the run: the dialogue opens it again
/// through /proc/self/fd, so that the file checked is the file read.
class InputFile {
 public:
  /// Opens `path` for reading; a file that is missing, unreadable or no regular file is refused
  /// (exit 1) naming `option`.
  InputFile(std::string path, std::string_view option);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const std::string& path() const { return path_; }
  /// The name under which this process opens the very file again.
  const std::string& pinnedName() const { return pinned_; }
  int descriptor() const { return descriptor_; }
  /// Its size when it was opened.
  int64_t bytes() const { return bytes_; }

 private:
  std::string path_;
  std::string pinned_;
  int descriptor_ = -1;
  int64_t bytes_ = 0;
};

/// The grid coordinate file: its cells, their extent, and the cells inside the region.
struct GridSurvey {
  int64_t cells = 0;
  float west = 0, east = 0, south = 0, north = 0;  // of the cells with numbers
  int64_t cellsInRegion = 0;
};

/// Reads every pair of the grid file as the dialogue does (the column order of the settings).
/// A pair that cannot be read, and more cells than the dialogue holds, are refused.
GridSurvey surveyGrid(const InputFile& grid, const ExtractSettings& settings);

/// The first and the last year of the reconstruction file: the year fields of its first and its
/// last record (blank lines at the end are no records), without reading the records between.
struct YearSurvey {
  int32_t first = 0;
  int32_t last = 0;
};
YearSurvey surveyYears(const InputFile& reconstruction);

/// The site file: its sites, and those inside the atlas's domain.
struct SiteSurvey {
  int64_t sites = 0;
  int64_t inside = 0;
};
SiteSurvey surveySites(const InputFile& sites, const ExtractSettings& settings);

/// A longitude and a latitude range as a message shows them: "125.25W-67.25W 25.25N-52.75N".
std::string extentText(float west, float east, float south, float north);

/// The reason of a run end, as one line naming the files by the paths the user gave.
std::string runEndReason(const RunEnd& end, std::string_view consoleText,
                         const InputFile* const* inputs, int inputCount);

}  // namespace gridharvest::extract
