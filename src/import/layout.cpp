#include "import/layout.h"

#include <cctype>
#include <string>
#include <vector>

#include "import/refusal.h"

namespace gridharvest::atlasimport {

namespace {

std::string lowered(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return result;
}

bool isOneOf(const std::string& word, std::initializer_list<std::string_view> choices) {
  for (std::string_view choice : choices) {
    if (word == choice) return true;
  }
  return false;
}

bool isNorthUnits(const std::string& units) {
  return isOneOf(units,
                 {"degrees_north", "degree_north", "degrees_n", "degree_n", "degreesn", "degreen"});
}

bool isEastUnits(const std::string& units) {
  return isOneOf(units,
                 {"degrees_east", "degree_east", "degrees_e", "degree_e", "degreese", "degreee"});
}

bool isTimeUnits(std::string_view units) {
  return lowered(units).find("since") != std::string::npos;
}

// A latitude or longitude found by axis or name must be in degrees, if its units are given.
bool allowsDegrees(const VariableInfo* coordinate, bool north) {
  if (coordinate == nullptr) return true;
  const Attribute* units = coordinate->attribute("units");
  if (units == nullptr || !units->isText) return true;
  const std::string text = lowered(units->text);
  return text.empty() || isOneOf(text, {"degrees", "degree", "deg"}) ||
         (north ? isNorthUnits(text) : isEastUnits(text));
}

const char* axisName(Axis axis) {
  // In the order of Axis.
  constexpr const char* NAMES[] = {"?", "time", "latitude", "longitude"};
  return NAMES[static_cast<int>(axis)];
}

// "pdsi(time, lat, lon)".
std::string signature(const DatasetInfo& info, const VariableInfo& variable) {
  std::string text = variable.name + "(";
  for (std::size_t i = 0; i < variable.dimensions.size(); ++i) {
    if (i > 0) text += ", ";
    text += info.dimensions[static_cast<std::size_t>(variable.dimensions[i])].name;
  }
  return text + ")";
}

// What the dimensions of the file were recognised as: "time (time), lat (latitude), x (?)".
std::string recognisedAxes(const DatasetInfo& info) {
  std::string text;
  for (std::size_t d = 0; d < info.dimensions.size(); ++d) {
    if (!text.empty()) text += ", ";
    text += info.dimensions[d].name + " (" + axisName(axisOf(info, static_cast<int>(d))) + ")";
  }
  return text;
}

// Empty when `variable` holds yearly grids; otherwise why not.
std::string whyNotAtlas(const DatasetInfo& info, const VariableInfo& variable,
                        AtlasLayout& layout) {
  if (variable.type == ValueType::Other) return "its values are not numbers";
  if (variable.dimensions.size() != 3) {
    return "it has " + countText(static_cast<int64_t>(variable.dimensions.size())) +
           " dimensions, not three";
  }
  layout = AtlasLayout{};
  layout.variable = &variable;
  for (int position = 0; position < 3; ++position) {
    const int dimension = variable.dimensions[static_cast<std::size_t>(position)];
    int* slot = nullptr;
    switch (axisOf(info, dimension)) {
      case Axis::Time:
        slot = &layout.timeAt;
        break;
      case Axis::Latitude:
        slot = &layout.latitudeAt;
        break;
      case Axis::Longitude:
        slot = &layout.longitudeAt;
        break;
      default:
        break;
    }
    if (slot == nullptr || *slot >= 0) {
      return "its dimensions are not one time, one latitude and one longitude";
    }
    *slot = position;
  }
  auto coordinate = [&](int position) {
    return coordinateOf(info, variable.dimensions[static_cast<std::size_t>(position)]);
  };
  layout.time = coordinate(layout.timeAt);
  layout.latitude = coordinate(layout.latitudeAt);
  layout.longitude = coordinate(layout.longitudeAt);
  for (int position : {layout.timeAt, layout.latitudeAt, layout.longitudeAt}) {
    if (coordinate(position) == nullptr) {
      return "its dimension " +
             info.dimensions[static_cast<std::size_t>(
                                 variable.dimensions[static_cast<std::size_t>(position)])]
                 .name +
             " has no coordinate variable";
    }
  }
  return "";
}

}  // namespace

const VariableInfo* coordinateOf(const DatasetInfo& info, int dimension) {
  const std::string& name = info.dimensions[static_cast<std::size_t>(dimension)].name;
  const VariableInfo* variable = info.variable(name);
  if (variable == nullptr || variable->dimensions.size() != 1 ||
      variable->dimensions[0] != dimension || variable->type == ValueType::Other) {
    return nullptr;
  }
  return variable;
}

Axis axisOf(const DatasetInfo& info, int dimension) {
  const VariableInfo* coordinate = coordinateOf(info, dimension);
  if (coordinate != nullptr) {
    const std::string standardName = lowered(coordinate->text("standard_name"));
    if (standardName == "latitude") return Axis::Latitude;
    if (standardName == "longitude") return Axis::Longitude;
    if (standardName == "time") return Axis::Time;
    const std::string units = lowered(coordinate->text("units"));
    if (isNorthUnits(units)) return Axis::Latitude;
    if (isEastUnits(units)) return Axis::Longitude;
    if (isTimeUnits(units)) return Axis::Time;
    const std::string axis = lowered(coordinate->text("axis"));
    if (axis == "y" && allowsDegrees(coordinate, true)) return Axis::Latitude;
    if (axis == "x" && allowsDegrees(coordinate, false)) return Axis::Longitude;
    if (axis == "t") return Axis::Time;
  }
  const std::string name = lowered(info.dimensions[static_cast<std::size_t>(dimension)].name);
  if (isOneOf(name, {"lat", "latitude", "y"}) && allowsDegrees(coordinate, true)) {
    return Axis::Latitude;
  }
  if (isOneOf(name, {"lon", "longitude", "x"}) && allowsDegrees(coordinate, false)) {
    return Axis::Longitude;
  }
  if (isOneOf(name, {"time", "t", "year", "years"})) return Axis::Time;
  return Axis::Other;
}

AtlasLayout chooseAtlasVariable(const DatasetInfo& info, std::string_view requested,
                                std::string_view fileName) {
  AtlasLayout layout;
  if (!requested.empty()) {
    const VariableInfo* variable = info.variable(requested);
    if (variable == nullptr) {
      std::string names;
      for (const VariableInfo& candidate : info.variables) {
        names += (names.empty() ? "" : ", ") + candidate.name;
      }
      refuse("no variable " + quoted(requested) + " in " + quoted(fileName) +
             "; its variables: " + names);
    }
    const std::string why = whyNotAtlas(info, *variable, layout);
    if (!why.empty()) {
      refuse("variable " + signature(info, *variable) + " of " + quoted(fileName) +
             " holds no yearly grids: " + why + "; dimensions recognised: " + recognisedAxes(info));
    }
    return layout;
  }

  std::vector<AtlasLayout> found;
  std::string all;
  for (const VariableInfo& variable : info.variables) {
    AtlasLayout candidate;
    if (whyNotAtlas(info, variable, candidate).empty()) found.push_back(candidate);
    // Coordinate variables are no candidates and would only crowd the list.
    if (variable.dimensions.size() > 1) {
      all += (all.empty() ? "" : ", ") + signature(info, variable);
    }
  }
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    refuse("no variable of " + quoted(fileName) +
           " has a time dimension and two spatial dimensions (latitude and longitude) with "
           "coordinate variables; variables: " +
           (all.empty() ? std::string("none") : all) +
           "; dimensions recognised: " + recognisedAxes(info));
  }
  std::string names;
  for (const AtlasLayout& candidate : found) {
    names += (names.empty() ? "" : ", ") + candidate.variable->name;
  }
  refuse("several variables of " + quoted(fileName) +
         " have a time dimension and two spatial dimensions: " + names +
         "; choose one with --variable NAME");
}

}  // namespace gridharvest::atlasimport
