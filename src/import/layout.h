/// The atlas inside a netCDF file: which dimensions are time, latitude and longitude (by the CF
/// attributes of their coordinate variables, else by common names), and which variable holds
/// the yearly grids. Works on the file's description only; reads no values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/dataset.h"

namespace gridharvest::atlasimport {

/// What a dimension stands for.
enum class Axis { Other, Time, Latitude, Longitude };  // axisName follows this order

/// The coordinate variables found for one dimension of a data variable: none, one, or (when the
/// file is ambiguous) the first two of several.
struct CoordinateSearch {
  const VariableInfo* found = nullptr;
  const VariableInfo* second = nullptr;
};

/// The coordinate variable of dimension `dimension` of `variable` (null: of no variable in
/// particular): the one-dimensional numeric variable along it that bears its name; failing that,
/// one named in `variable`'s `coordinates` attribute that runs along that dimension alone;
/// failing that, the only one-dimensional variable along it whose standard_name, axis or units
/// say which axis it is. Two candidates at the rule that finds any are both returned.
CoordinateSearch findCoordinate(const DatasetInfo& info, int dimension,
                                const VariableInfo* variable = nullptr);

/// The axis of dimension `dimension` of `variable`: from its coordinate variable's
/// standard_name, axis or units (degrees_north, degrees_east, "UNIT since DATE"), else from the
/// name of the dimension or of its coordinate variable (lat, latitude, Y; lon, longitude, X;
/// time, T, year), case-insensitively. Latitude and longitude need units in degrees when the
/// coordinate variable has units at all.
Axis axisOf(const DatasetInfo& info, int dimension, const VariableInfo* variable = nullptr);

/// One slice of an extra dimension that the command line asks for: --select NAME=INDEX, the
/// index counted from 1.
struct DimensionChoice {
  std::string dimension;
  int64_t index = 0;
};

/// The variable of the yearly grids, its three axes, their coordinate variables, and the index
/// taken along each other dimension.
struct AtlasLayout {
  const VariableInfo* variable = nullptr;
  int timeAt = -1;  // positions in variable->dimensions
  int latitudeAt = -1;
  int longitudeAt = -1;
  const VariableInfo* time = nullptr;
  const VariableInfo* latitude = nullptr;
  const VariableInfo* longitude = nullptr;
  std::vector<std::size_t> fixedIndex;  // per position: the index along an extra dimension, 0
                                        // for the three axes
};

/// The variable named `requested`, or, when `requested` is empty, the only numeric variable with
/// a time, a latitude and a longitude dimension, in any order, and other dimensions either of
/// length 1 or chosen in `choices`. Refuses when none or several qualify (listing them), when
/// the requested one does not, when an axis lacks its coordinate variable or has two, when an
/// extra dimension longer than 1 is not chosen, and when a choice names no extra dimension of
/// the variable or an index beyond it. `fileName` names the file in messages.
AtlasLayout chooseAtlasVariable(const DatasetInfo& info, std::string_view requested,
                                std::string_view fileName,
                                const std::vector<DimensionChoice>& choices = {});

}  // namespace gridharvest::atlasimport
