/*
 * Compares modification times with the table's and calls companion::refuse for a list or listed
 * file that is older. checkFrameTimes reads the table's time once and passes it to checkList for
 * each list. checkList tests the list's own time first, then that of each file whose name
 * listedNames finds in it.
 */
#include "view/frametimes.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "companion/companion.h"
#include "companion/runfiles.h"
#include "runformats/cellplots.h"
#include "runformats/extracttable.h"
#include "runformats/frames.h"

namespace gridharvest::view {

namespace {

// A file's modification time in nanoseconds; nothing for a file that is not there or is no
// regular file.
std::optional<int64_t> modified(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // One integer in nanoseconds keeps files written within the same second in order: 5 s and 20 ns
  // become 5'000'000'020.
  return int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

void checkList(const std::string& folder, std::string_view listName, std::string_view what,
               int64_t tableTime) {
  const std::string list = companion::runFilePath(folder, listName);
  const std::optional<int64_t> listTime = modified(list);
  if (!listTime) return;
  const auto refuseOlder = [&](const std::string& path) {
    companion::refuse(path + " is older than " + std::string(EXTRACT_TABLE_NAME) + ": " +
                      std::string(what) + " are from an earlier run");
  };
  if (*listTime < tableTime) refuseOlder(list);
  std::ifstream file(list, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // An empty list passes: inserting no characters sets the fail bit of `text`, not of `file`. A
  // list that could not be opened leaves `file` failed.
  if (!file) companion::refuse(companion::quoted(list) + " cannot be read");
  for (const std::string& name : listedNames(text.str())) {
    const std::string path = companion::runFilePath(folder, name);
    const std::optional<int64_t> time = modified(path);
    if (time && *time < tableTime) refuseOlder(path);
  }
}

}  // namespace

std::vector<std::string> listedNames(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The cap serves a last line without a line feed, where `end` is already the text's size and
    // one more would overrun it.
    text.remove_prefix(std::min(end + 1, text.size()));
    line = line.substr(0, line.find('\t'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

void checkFrameTimes(const std::string& folder) {
  const std::optional<int64_t> tableTime =
      modified(companion::runFilePath(folder, EXTRACT_TABLE_NAME));
  // Without a table there is no time to compare with, so nothing is refused.
  if (!tableTime) return;
  checkList(folder, FRAME_LIST_NAME, "the frames", *tableTime);
  checkList(folder, CELL_PLOT_LIST_NAME, "the cell plots", *tableTime);
}

}  // namespace gridharvest::view
