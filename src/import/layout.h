/// The atlas inside a netCDF file: which dimensions are time, latitude and longitude (by the CF
/// attributes of their coordinate variables, else by common names), and which variable holds
/// the yearly grids. Works on the file's description only; reads no values.
#pragma once

#include <string_view>

#include "import/dataset.h"

namespace gridharvest::atlasimport {

/// What a dimension stands for.
enum class Axis { Other, Time, Latitude, Longitude };  // axisName follows this order

/// The coordinate variable of dimension `dimension`: the one-dimensional variable along it that
/// bears its name; null when there is none.
const VariableInfo* coordinateOf(const DatasetInfo& info, int dimension);

/// The axis of dimension `dimension`: from its coordinate variable's standard_name, axis or
/// units (degrees_north, degrees_east, "UNIT since DATE"), else from its name (lat, latitude, Y;
/// lon, longitude, X; time, T, year), case-insensitively. Latitude and longitude need units in
/// degrees when the coordinate variable has units at all.
Axis axisOf(const DatasetInfo& info, int dimension);

/// The variable of the yearly grids, its three axes, and their coordinate variables.
struct AtlasLayout {
  const VariableInfo* variable = nullptr;
  int timeAt = -1;  // positions in variable->dimensions
  int latitudeAt = -1;
  int longitudeAt = -1;
  const VariableInfo* time = nullptr;
  const VariableInfo* latitude = nullptr;
  const VariableInfo* longitude = nullptr;
};

/// The variable named `requested`, or, when `requested` is empty, the only numeric variable
/// whose three dimensions are a time, a latitude and a longitude, in any order. Refuses when
/// none or several qualify (listing them), when the requested one does not, and when an axis
/// lacks its coordinate variable. `fileName` names the file in messages.
AtlasLayout chooseAtlasVariable(const DatasetInfo& info, std::string_view requested,
                                std::string_view fileName);

}  // namespace gridharvest::atlasimport
