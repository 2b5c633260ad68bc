/// Whether the frame files and cell plot files beside a run's table are the run's own: a run
/// keeps the frames it finds in place and leaves a list as it was when it writes nothing anew,
/// so a list, or a file it names, older than the table is an earlier run's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gridharvest::view {

/// Refuses a folder whose Gridharvest.lst or psdi.lst, or a file either names, is older than
/// its Gridharvest.out, in the words the GMT scripts use. The table is written before the lists
/// and the files, so a file of the same run is never older, to the nanosecond; a list missing,
/// or a file it names missing, is passed over.
void checkFrameTimes(const std::string& folder);

/// The file names of a list's `text`: each line's up to a TAB, blanks after it left out.
std::vector<std::string> listedNames(std::string_view text);

}  // namespace gridharvest::view
