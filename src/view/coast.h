/// Coastlines and national borders of a region, taken at generation time from the GSHHG data
/// that GMT draws with: GMT's coast module dumps them as lines of longitude and latitude.
/// Without GMT or its data the page goes without them, and the caller says so.
#pragma once

#include <string>
#include <vector>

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

/// Runs `gmt coast -M` twice (shores, then borders) over `region`, GMT's temporary files in a
/// folder of its own that is removed afterwards. `gmt` is the command to run.
CoastLines coastLines(const Region& region, const std::string& gmt = "gmt");

/// Reads GMT's multi-segment dump: segments begin at lines starting with '>', points are
/// "longitude latitude" lines.
std::vector<std::vector<float>> readSegments(const std::string& text);

}  // namespace gridharvest::view
