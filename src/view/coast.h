/// Coastlines and national borders of a region, taken at generation time from the GSHHG data
/// that GMT draws with: GMT's coast module dumps them as lines of longitude and latitude, in a
/// child process that loads GMT before the region is known. Without GMT or its data the page
/// goes without them, and the caller says so.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "companion/outputfile.h"

namespace gridharvest::view {

/// Lines as flat longitude, latitude pairs.
struct CoastLines {
  std::vector<std::vector<float>> shores;
  std::vector<std::vector<float>> borders;
  std::string missing;  // why there are none, when there are none for want of GMT or its data
};

/// The region in degrees.
struct Region {
  double west;
  double east;
  double south;
  double north;
};

/// GMT's library, as the dump loads it.
inline constexpr const char* GMT_LIBRARY = "libgmt.so.6";

/// One dump of the shores and the borders (`gmt coast -M`, -W then -N1) of a region, by a child
/// process forked at construction: loading GMT's library takes most of GMT's time, so the child
/// loads it at once and then waits for the region, while the caller reads its table. GMT's
/// temporary files and the dumps go to a folder of their own (under TMPDIR), removed with the
/// dump. Where the library cannot be loaded the child runs the command `gmt` instead; where
/// `gmt` is not on the PATH there is no child and no coastlines.
class CoastDump {
 public:
  /// Forks the child. Made before the caller starts any thread: the child goes on from a copy
  /// of this thread alone.
  explicit CoastDump(std::string gmt = "gmt", std::string library = GMT_LIBRARY);
  CoastDump(const CoastDump&) = delete;
  CoastDump& operator=(const CoastDump&) = delete;
  /// Ends a child still waiting for its region (or waits for one at its dump) and removes the
  /// folder.
  ~CoastDump();

  /// Sends the region: the child dumps it and ends. At most once.
  void start(const Region& region);
  /// Whether the dump is over, so that lines() does not wait.
  bool done();
  /// Waits for the dump and reads it: none, with the reason, when GMT or its data failed it;
  /// none and no reason when no region was asked for.
  CoastLines lines();

 private:
  // Waits for the child, if any, after telling one still waiting for its region to end.
  void reap();
  void removeFolder();

  std::string gmt_;
  std::string library_;
  std::optional<companion::TemporaryFolder> folder_;  // none without a child
  pid_t child_ = -1;                                  // -1 once reaped, or without a child
  int region_ = -1;                                   // the socket the region is sent through
  int status_ = -1;                                   // the child's wait status once reaped
  bool asked_ = false;                                // start() was called
  bool started_ = false;                              // the child was sent its region
};

/// Reads GMT's multi-segment dump: segments begin at lines starting with '>', points are
/// "longitude latitude" lines.
std::vector<std::vector<float>> readSegments(const std::string& text);

}  // namespace gridharvest::view
