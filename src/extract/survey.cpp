/*
 * Examines the input files before the run and refuses those that cannot serve it. InputFile opens
 * a file once and keeps the descriptor; the grid and site surveys read through its pinned name,
 * the year survey takes bytes from the descriptor itself. An InputFile must therefore outlive each
 * use of its pinned name. A reader's failure arrives as a RunEnd, which runEndReason turns into
 * one line of text naming the user's path, and that becomes the refusal.
 */
#include "extract/survey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "selection/gridfile.h"
#include "selection/proximity.h"
#include "selection/region.h"
#include "series/reconstruction.h"
#include "tables/tables.h"
#include "textio/fixedread.h"
#include "textio/format.h"
#include "textio/input.h"

namespace gridharvest::extract {

using companion::counted;
using companion::quoted;
using companion::refuse;

namespace {

// The longest first or last record looked for at either end of a reconstruction file: a
// record of the dialogue's 12000 cells takes 96 005 characters.
constexpr std::size_t TAIL_BYTES = std::size_t{1} << 20;

// A raw line is blank when nothing but blanks, TABs and carriage returns make it up, as the
// reconstruction loader has it.
bool isBlankRaw(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Runs a reading step of the dialogue's readers, whose failures end a run, as a refusal.
template <typename Step>
void refusingRunEnds(const InputFile& file, Step&& step) {
  try {
    step();
  } catch (const RunEnd& end) {
    const InputFile* inputs[] = {&file};
    refuse(runEndReason(end, "", inputs, 1));
  }
}

std::string degrees(float value, char positive, char negative) {
  char digits[64];
  const int length = formatShortestReal(digits, std::fabs(value));
  std::string text(digits, static_cast<std::size_t>(length));
  text += value < 0 ? negative : positive;
  return text;
}

}  // namespace

InputFile::InputFile(std::string path, std::string_view option) : path_(std::move(path)) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the regular-file check
  // below then refuses it. O_CLOEXEC keeps the descriptor out of programs executed later.
  descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor_ < 0) {
    refuse(std::string(option) + ": cannot open " + quoted(path_) + ": " + std::strerror(errno));
  }
  struct stat status {};
  // Asks the descriptor, not the path, so the answer concerns the file that was opened. The
  // descriptor is closed by hand before refusing, since an object whose constructor does not
  // finish gets no destructor call.
  if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor_);
    descriptor_ = -1;
    refuse(std::string(option) + ": " + quoted(path_) + " is no regular file");
  }
  bytes_ = static_cast<int64_t>(status.st_size);
  // On Linux, opening this name reaches the file already open here, even if the path has since
  // been renamed or replaced. It holds only inside this process and while the descriptor stays
  // open.
  pinned_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

InputFile::~InputFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Reads every pair in one pass. A region without cells is not refused here: cellsInRegion is then
// 0, as it also is when sites are used instead of a region.
GridSurvey surveyGrid(const InputFile& grid, const ExtractSettings& settings) {
  GridSurvey survey;
  // Reversed infinities let the first number replace them: a first longitude of -10 becomes both
  // west and east.
  survey.west = survey.south = INFINITY;
  survey.east = survey.north = -INFINITY;
  refusingRunEnds(grid, [&] {
    TextInput input = TextInput::openFile(grid.pinnedName());
    const int32_t order = settings.gridLatitudeFirst ? 2 : LONGITUDE_FIRST;
    Region region{};
    if (settings.region) {
      region.maxLatitude = settings.region->north;
      region.minLatitude = settings.region->south;
      region.maxLongitude = settings.region->east;
      region.minLongitude = settings.region->west;
    }
    for (;;) {
      // A fresh table's slot holds zeros, which a slash or a null value keeps.
      float longitude = 0;
      float latitude = 0;
      const ListStatus status = readCoordinatePair(input, order, longitude, latitude);
      if (status == ListStatus::EndOfInput) break;
      if (status != ListStatus::Ok) {
        refuse("--grid: " + quoted(grid.path()) + ": the pair of cell " +
               std::to_string(survey.cells + 1) + " (near line " +
               std::to_string(input.lineNumber()) + ") is no pair of numbers");
      }
      if (++survey.cells > TABLE_CAPACITY) {
        refuse("--grid: " + quoted(grid.path()) + " holds more than the dialogue's " +
               std::to_string(TABLE_CAPACITY) + " cells; larger atlases are not taken yet");
      }
      if (settings.region && isInside(region, longitude, latitude)) ++survey.cellsInRegion;
      // A NaN coordinate still counts as a cell but adds nothing to the extent; the other
      // coordinate of its pair is still used.
      if (!std::isnan(longitude)) {
        survey.west = std::min(survey.west, longitude);
        survey.east = std::max(survey.east, longitude);
      }
      if (!std::isnan(latitude)) {
        survey.south = std::min(survey.south, latitude);
        survey.north = std::max(survey.north, latitude);
      }
    }
  });
  if (survey.cells == 0) refuse("--grid: " + quoted(grid.path()) + " holds no cell");
  return survey;
}

YearSurvey surveyYears(const InputFile& reconstruction) {
  const std::string what = "--recon: " + quoted(reconstruction.path());
  YearSurvey survey;
  std::string scratch;
  auto yearOf = [&](std::string_view line, std::string_view which) {
    int32_t year = 0;
    if (readRecordLine(normaliseLine(line, scratch), 0, year, nullptr) != FieldStatus::Ok) {
      refuse(what + ": its " + std::string(which) + " record has no year in its first " +
             std::to_string(YEAR_WIDTH) + " columns");
    }
    return year;
  };
  struct stat status {};
  if (::fstat(reconstruction.descriptor(), &status) != 0) {
    refuse(what + ": " + std::strerror(errno));
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // Only the first bytes and the last are read: the records between are the run's to read.
  auto bytesAt = [&](std::size_t offset, std::size_t count) {
    // pread takes its own offset and leaves the file position alone. It may deliver less than
    // asked, hence the loop; an interrupted call is retried, and an early end of file shortens the
    // result.
    std::vector<char> bytes(count);
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = ::pread(reconstruction.descriptor(), bytes.data() + got, count - got,
                                static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refuse(what + ": " + std::strerror(errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  };
  const std::vector<char> head = bytesAt(0, std::min(size, TAIL_BYTES));
  const std::string_view start(head.data(), head.size());
  const std::size_t headerEnd = start.find('\n');
  if (start.empty()) refuse(what + " is empty: no header line");
  // Either no line break was read or it is the last byte read. If the file goes on beyond these
  // bytes, the header filled them all; otherwise the file ends with its header.
  if (headerEnd == std::string_view::npos || headerEnd + 1 >= start.size()) {
    if (start.size() < size) refuse(what + ": its header line is too long");
    refuse(what + " holds no record after its header line");
  }
  std::string_view first = start.substr(headerEnd + 1);
  const std::size_t firstEnd = first.find('\n');
  if (firstEnd == std::string_view::npos && headerEnd + 1 + first.size() < size) {
    refuse(what + ": its first record is longer than a record of " +
           std::to_string(TABLE_CAPACITY) + " cells");
  }
  first = first.substr(0, firstEnd);
  if (isBlankRaw(first)) refuse(what + ": its first record is a blank line");
  survey.first = yearOf(first, "first");

  // The last record: the last line that is not blank, found in the file's last bytes.
  const std::size_t tail = std::min(size, TAIL_BYTES);
  const std::vector<char> bytes = bytesAt(size - tail, tail);
  std::string_view text(bytes.data(), bytes.size());
  // Works backwards a line at a time, cutting off blank ones. When record 1901 is followed by one
  // blank line, the text after the last line break is empty twice; the third turn finds 1901. In a
  // file read whole, the search stops before the header at the latest, since the first record is
  // not blank.
  for (;;) {
    const std::size_t feed = text.empty() ? std::string_view::npos : text.rfind('\n');
    std::string_view last = feed == std::string_view::npos ? text : text.substr(feed + 1);
    if (!isBlankRaw(last) || feed == std::string_view::npos) {
      // No line break is left and the bytes read begin inside the file, so the start of this line,
      // where the year stands, was not seen.
      if (feed == std::string_view::npos && tail < size) {
        refuse(what + ": its last record is longer than a record of " +
               std::to_string(TABLE_CAPACITY) + " cells");
      }
      survey.last = yearOf(last, "last");
      break;
    }
    text = text.substr(0, feed);
  }
  return survey;
}

SiteSurvey surveySites(const InputFile& sites, const ExtractSettings& settings) {
  SiteSurvey survey;
  const std::string what = "--sites: " + quoted(sites.path());
  const std::optional<AtlasDomain> domain = atlasDomain(settings.atlasChoice);
  refusingRunEnds(sites, [&] {
    TextInput input = TextInput::openFile(sites.pinnedName());
    std::string_view line;
    // The site dialogue shows the first four lines, and skips the header lines asked.
    int64_t lines = 0;
    const int64_t needed = std::max<int64_t>(4, settings.siteHeaderLines);
    while (lines < needed && input.nextLine(line)) ++lines;
    if (lines < 4) refuse(what + " has fewer than the 4 lines the site dialogue shows");
    if (lines < settings.siteHeaderLines) {
      refuse(what + " has fewer lines than the " +
             counted(settings.siteHeaderLines, "header line") + " of --sites-header");
    }
    // The lines just counted may already hold sites, so reading starts over and skips exactly the
    // header lines asked. Without the rewind, a file with no header would lose its first four
    // lines.
    input.rewind();
    for (int32_t i = 0; i < settings.siteHeaderLines; ++i) input.nextLine(line);
    const int32_t order = settings.sitesLatitudeFirst ? 2 : LONGITUDE_FIRST;
    for (;;) {
      float longitude = 0;
      float latitude = 0;
      const ListStatus status = readCoordinatePair(input, order, longitude, latitude);
      if (status == ListStatus::EndOfInput) break;
      if (status != ListStatus::Ok) {
        refuse(what + ": site " + std::to_string(survey.sites + 1) + " (near line " +
               std::to_string(input.lineNumber()) + ") is no pair of numbers");
      }
      if (++survey.sites > TABLE_CAPACITY) {
        refuse(what + " holds more than the dialogue's " + std::to_string(TABLE_CAPACITY) +
               " sites");
      }
      if (domain && isInsideDomain(*domain, longitude, latitude)) ++survey.inside;
    }
  });
  // A file with no site at all ends here too, with both counts at 0.
  if (survey.inside == 0) {
    refuse(what + ": none of its " + counted(survey.sites, "site") + " lies inside the " +
           settings.code + " domain " +
           extentText(domain->longitudeFrom, domain->longitudeTo, domain->latitudeFrom,
                      domain->latitudeTo));
  }
  return survey;
}

std::string extentText(float west, float east, float south, float north) {
  return degrees(west, 'E', 'W') + "-" + degrees(east, 'E', 'W') + " " + degrees(south, 'N', 'S') +
         "-" + degrees(north, 'N', 'S');
}

// Makes one line from either of two sources: the report carried by the run end or, without one,
// the last paragraph of consoleText. If that is empty as well, a fixed phrase stands in.
std::string runEndReason(const RunEnd& end, std::string_view consoleText,
                         const InputFile* const* inputs, int inputCount) {
  std::string reason;
  if (end.hasReport) {
    // The report's lines after its first ("? reason", "? while reading file 'x'"), as one.
    const std::string text = reportText(end);
    std::string_view rest = text;
    // When the report has no line break, find returns npos and adding 1 wraps to 0, so nothing is
    // removed and a one-line report is kept whole.
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));
    while (!rest.empty()) {
      const std::size_t feed = std::min(rest.find('\n'), rest.size());
      std::string_view line = rest.substr(0, feed);
      if (line.starts_with("? ")) line.remove_prefix(2);
      // The lines "? bad number" and "? while reading file 'x'" become "bad number, while reading
      // file 'x'"; an empty line adds no comma.
      if (!reason.empty() && !line.empty()) reason += ", ";
      reason.append(line);
      rest.remove_prefix(std::min(rest.size(), feed + 1));
    }
  } else {
    // The dialogue explained the stop on the console: its last lines.
    std::string_view text = consoleText;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    // Without a blank line the whole text is used. Trailing line breaks had to go first: two of
    // them would pass for that blank line and leave nothing after it.
    std::size_t start = text.rfind("\n\n");
    text = start == std::string_view::npos ? text : text.substr(start + 2);
    for (char c : text) {
      if (c == '\n') c = ' ';
      if (c == ' ' && !reason.empty() && reason.back() == ' ') continue;
      reason += c;
    }
    while (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
    if (reason.empty()) reason = "the dialogue stopped";
  }
  for (int i = 0; i < inputCount; ++i) {
    // The readers were given the pinned name, which would tell a user nothing, so the path from
    // the command line is put in its place.
    const std::string& pinned = inputs[i]->pinnedName();
    std::size_t at;
    while ((at = reason.find(pinned)) != std::string::npos) {
      reason.replace(at, pinned.size(), inputs[i]->path());
    }
  }
  return reason;
}

}  // namespace gridharvest::extract
