/*
 * Works out which variable of a described netCDF dataset can be imported and which of its
 * dimensions are time, latitude and longitude, or builds the sentence that says why none fits.
 * chooseAtlasVariable puts variables through judge, which asks axisOf for the axis of a dimension
 * and findCoordinate for its coordinate variable, fills an AtlasLayout and returns a Verdict. An
 * empty reason means the layout is complete; any other reason ends up in a refusal. Nothing is
 * kept between calls, but a layout holds pointers into the DatasetInfo, which must outlive it.
 */
#include "import/layout.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "import/refusal.h"
#include "import/timeaxis.h"

namespace gridharvest::atlasimport {

namespace {

// Drops white space as well as lowering case, so "Degrees North" becomes "degreesnorth". Words
// compared with the result must therefore be written in lower case and without spaces.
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

// Expects text that has been through lowered. The spellings without an underscore match units
// written with a space, since lowered has closed the gap by then.
bool isNorthUnits(const std::string& units) {
  return isOneOf(units, {"degrees_north", "degree_north", "degrees_n", "degree_n", "degreesn",
                         "degreen", "degreesnorth", "degreenorth"});
}

bool isEastUnits(const std::string& units) {
  return isOneOf(units, {"degrees_east", "degree_east", "degrees_e", "degree_e", "degreese",
                         "degreee", "degreeseast", "degreeeast"});
}

// Looks for "since" anywhere in the text, so "days since 1900-01-01" qualifies whatever its unit
// or date; whether the date can be read is not decided here.
bool isTimeUnits(std::string_view units) {
  return lowered(units).find("since") != std::string::npos;
}

// A latitude or longitude found by axis or name must be in degrees, if its units are given.
bool allowsDegrees(const VariableInfo* coordinate, bool north) {
  // Without a coordinate variable, or without textual units on it, nothing contradicts the axis or
  // name, so the answer is yes.
  if (coordinate == nullptr) return true;
  const Attribute* units = coordinate->attribute("units");
  if (units == nullptr || !units->isText) return true;
  const std::string text = lowered(units->text);
  // Blank units count as none, because lowered has removed the blanks. Bare "degrees" suits both
  // axes, while "degrees_east" is turned down for a latitude.
  return text.empty() || isOneOf(text, {"degrees", "degree", "deg"}) ||
         (north ? isNorthUnits(text) : isEastUnits(text));
}

const char* axisName(Axis axis) {
  // In the order of Axis.
  constexpr const char* NAMES[] = {"?", "time", "latitude", "longitude"};
  // The enum value is the index, so a new Axis needs its name added at the same place in the
  // array.
  return NAMES[static_cast<int>(axis)];
}

// The axis that a coordinate variable's own attributes declare, or Other.
Axis axisByAttributes(const VariableInfo& coordinate) {
  // The attributes are tried from the most explicit to the least: standard_name, then units, then
  // axis. The first that gives an answer wins, so a standard_name of "latitude" stands even if the
  // axis attribute says "X".
  const std::string standardName = lowered(coordinate.text("standard_name"));
  if (standardName == "latitude") return Axis::Latitude;
  if (standardName == "longitude") return Axis::Longitude;
  if (standardName == "time") return Axis::Time;
  const std::string units = lowered(coordinate.text("units"));
  if (isNorthUnits(units)) return Axis::Latitude;
  if (isEastUnits(units)) return Axis::Longitude;
  if (isTimeUnits(units)) return Axis::Time;
  // X and Y alone do not prove longitude and latitude, since projected grids use them too. An axis
  // "X" with units "m" falls through to Other, while "X" with plain "degrees" is a longitude.
  const std::string axis = lowered(coordinate.text("axis"));
  if (axis == "y" && allowsDegrees(&coordinate, true)) return Axis::Latitude;
  if (axis == "x" && allowsDegrees(&coordinate, false)) return Axis::Longitude;
  if (axis == "t") return Axis::Time;
  return Axis::Other;
}

// The axis that a name gives, when the coordinate's units allow it.
Axis axisByName(std::string_view name, const VariableInfo* coordinate) {
  const std::string word = lowered(name);
  // A dimension "y" whose coordinate has units "km" is not taken for a latitude; with units
  // "degrees" or none it is.
  if (isOneOf(word, {"lat", "latitude", "y"}) && allowsDegrees(coordinate, true)) {
    return Axis::Latitude;
  }
  if (isOneOf(word, {"lon", "longitude", "x"}) && allowsDegrees(coordinate, false)) {
    return Axis::Longitude;
  }
  if (isOneOf(word, {"time", "t", "year", "years"})) return Axis::Time;
  return Axis::Other;
}

// True for a numeric variable whose single dimension is `dimension`. A text variable along it,
// such as a list of labels, cannot serve as a coordinate.
bool runsAlongOnly(const VariableInfo& variable, int dimension) {
  return variable.dimensions.size() == 1 && variable.dimensions[0] == dimension &&
         variable.type != ValueType::Other;
}

// Keeps the first two different candidates and drops later ones, since two are enough to show that
// the choice is ambiguous. A variable offered twice, as when an attribute repeats its name, does
// not count as its own rival.
void addCandidate(CoordinateSearch& search, const VariableInfo* candidate) {
  if (search.found == nullptr) {
    search.found = candidate;
  } else if (search.second == nullptr && search.found != candidate) {
    search.second = candidate;
  }
}

// `position` counts within variable.dimensions; the entry there is an index into info.dimensions.
// The two kinds of number must not be mixed: position 0 of a variable may be dimension 2 of the
// file.
std::string dimensionName(const DatasetInfo& info, const VariableInfo& variable, int position) {
  return info
      .dimensions[static_cast<std::size_t>(variable.dimensions[static_cast<std::size_t>(position)])]
      .name;
}

// "a, b, c".
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// "pdsi(time, lat, lon)".
std::string signature(const DatasetInfo& info, const VariableInfo& variable) {
  std::string text = variable.name + "(";
  for (std::size_t i = 0; i < variable.dimensions.size(); ++i) {
    if (i > 0) text += ", ";
    text += dimensionName(info, variable, static_cast<int>(i));
  }
  return text + ")";
}

// What the dimensions of the file were recognised as: "time (time), lat (latitude), x (?)".
std::string recognisedAxes(const DatasetInfo& info, const VariableInfo* variable) {
  std::string text;
  for (std::size_t d = 0; d < info.dimensions.size(); ++d) {
    if (!text.empty()) text += ", ";
    // The same axisOf that judge relies on, with the same variable, so the message shows the axes
    // the decision was based on.
    text += info.dimensions[d].name + " (" + axisName(axisOf(info, static_cast<int>(d), variable)) +
            ")";
  }
  return text;
}

// Why a variable is not taken: empty when it is; `near` when it has the three axes and only
// something else stands in the way (a missing or doubled coordinate variable, an extra
// dimension), so that the user is told exactly that.
struct Verdict {
  std::string why;
  bool near = false;
};

// The standard names of coordinates on a grid other than geographic latitude and longitude,
// with what kind of grid each says it is.
struct GridKind {
  std::string_view standardName;
  std::string_view grid;
};
// Compared with text from lowered, so the names must stay in lower case.
constexpr GridKind NON_GEOGRAPHIC[] = {
    {"grid_latitude", "a rotated pole"},
    {"grid_longitude", "a rotated pole"},
    {"projection_x_coordinate", "a map projection"},
    {"projection_y_coordinate", "a map projection"},
    {"projection_x_angular_coordinate", "a map projection"},
    {"projection_y_angular_coordinate", "a map projection"},
};

// Why the grid of `variable` is not geographic latitude and longitude, by its grid_mapping or
// its coordinates' standard names; empty when nothing says so. A rotated grid's coordinates
// often carry axis X and Y and units of degrees, so without this they would pass for latitude
// and longitude and every cell would be misplaced.
std::string whyNotGeographic(const DatasetInfo& info, const VariableInfo& variable) {
  // "crs", or the extended form "crs: lat lon" that names a mapping before its coordinates.
  const std::vector<std::string_view> words = wordsOf(variable.text("grid_mapping"));
  for (std::string_view word : words) {
    // With several words only those ending in a colon name a mapping: "crs: lat lon" tests crs and
    // skips lat and lon. A single word is taken as the mapping with or without the colon.
    const bool named = word.size() > 1 && word.back() == ':';
    if (!named && words.size() > 1) continue;
    if (named) word.remove_suffix(1);
    const VariableInfo* mapping = info.variable(word);
    if (mapping == nullptr) continue;
    const std::string_view kind = mapping->text("grid_mapping_name");
    // A mapping without a grid_mapping_name proves nothing, so the search goes on to the
    // coordinates' standard names.
    if (!kind.empty() && lowered(kind) != "latitude_longitude") {
      return "its grid_mapping " + quoted(word) + " is a " + std::string(kind);
    }
  }
  for (int dimension : variable.dimensions) {
    // The second of two candidates is not examined here; judge reports such a pair itself when the
    // dimension is one of the three axes.
    const CoordinateSearch search = findCoordinate(info, dimension, &variable);
    if (search.found == nullptr) continue;
    const std::string standardName = lowered(search.found->text("standard_name"));
    for (const GridKind& kind : NON_GEOGRAPHIC) {
      if (standardName == kind.standardName) {
        return "its coordinate " + quoted(search.found->name) + " is a " + standardName + " (" +
               std::string(kind.grid) + ")";
      }
    }
  }
  return {};
}

// The two-dimensional latitude and longitude of `variable`, "lat(y, x) and lon(y, x)", when it
// has them along its own dimensions (named in its coordinates attribute, or anywhere in the
// file); empty otherwise.
std::string twoDimensionalPositions(const DatasetInfo& info, const VariableInfo& variable) {
  const VariableInfo* found[2] = {nullptr, nullptr};  // latitude, longitude
  auto consider = [&](const VariableInfo& candidate) {
    if (candidate.dimensions.size() < 2) return;
    // Each dimension of the candidate must belong to `variable` too. This keeps out bounds such as
    // lat_bnds(lat, nv) when `variable` has no dimension nv, and positions that belong to another
    // grid in the file.
    for (int dimension : candidate.dimensions) {
      if (std::find(variable.dimensions.begin(), variable.dimensions.end(), dimension) ==
          variable.dimensions.end()) {
        return;
      }
    }
    const Axis axis = axisByAttributes(candidate);
    if (axis == Axis::Latitude && found[0] == nullptr) found[0] = &candidate;
    if (axis == Axis::Longitude && found[1] == nullptr) found[1] = &candidate;
  };
  // The variables listed in the coordinates attribute go first, so they fill the slots before the
  // scan of the whole file can. Meeting one again in that scan changes nothing, as a filled slot
  // is kept.
  for (std::string_view word : wordsOf(variable.text("coordinates"))) {
    if (const VariableInfo* listed = info.variable(word)) consider(*listed);
  }
  for (const VariableInfo& candidate : info.variables) consider(candidate);
  if (found[0] == nullptr || found[1] == nullptr) return {};
  return signature(info, *found[0]) + " and " + signature(info, *found[1]);
}

// The verdict on a variable whose own dimensions give no latitude and longitude with
// coordinate variables, `why`, unless it has a time dimension and two-dimensional positions say
// why better.
Verdict withoutGridAxes(const DatasetInfo& info, const VariableInfo& variable, std::string why,
                        bool near) {
  bool hasTime = false;
  for (int dimension : variable.dimensions) {
    hasTime = hasTime || axisOf(info, dimension, &variable) == Axis::Time;
  }
  // A variable without a time dimension is no atlas whatever its positions look like, so it keeps
  // the plain reason and does not become a near miss through them.
  const std::string positions = hasTime ? twoDimensionalPositions(info, variable) : "";
  if (positions.empty()) return {std::move(why), near};
  return {"its latitude and longitude are two-dimensional, " + positions +
              ": curvilinear grids are not taken",
          true};
}

// Checks `variable` step by step and returns the first reason against it, or an empty Verdict when
// it can be imported. `layout` is filled along the way and may be half filled when a reason comes
// back, so callers may use it only with an empty reason.
Verdict judge(const DatasetInfo& info, const VariableInfo& variable,
              const std::vector<DimensionChoice>& choices, AtlasLayout& layout) {
  if (variable.type == ValueType::Other) return {"its values are not numbers"};
  if (variable.dimensions.size() < 3) {
    return {"it has " + countText(static_cast<int64_t>(variable.dimensions.size())) +
            " dimensions, not three"};
  }
  // Starts from a fresh layout, because the positions of -1 are what marks an axis as not yet
  // found.
  layout = AtlasLayout{};
  layout.variable = &variable;
  layout.fixedIndex.assign(variable.dimensions.size(), 0);
  const int positions = static_cast<int>(variable.dimensions.size());
  // Positions of the dimensions that are none of the three axes; they are settled last, by length
  // or by a --select choice.
  std::vector<int> extra;
  for (int position = 0; position < positions; ++position) {
    const int dimension = variable.dimensions[static_cast<std::size_t>(position)];
    int* slot = nullptr;
    switch (axisOf(info, dimension, &variable)) {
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
    if (slot == nullptr) {
      extra.push_back(position);
      continue;
    }
    // A second dimension on the same axis, such as two latitudes, makes the layout ambiguous.
    // Overwriting the slot would silently drop the first one.
    if (*slot >= 0) {
      return withoutGridAxes(
          info, variable, "its dimensions are not one time, one latitude and one longitude", false);
    }
    *slot = position;
  }
  // Tested before the check for missing axes, since a projected grid often has no recognisable
  // latitude or longitude and would otherwise get the vaguer reason. Requiring time keeps fields
  // without one from counting as near misses.
  if (layout.timeAt >= 0) {
    if (std::string why = whyNotGeographic(info, variable); !why.empty()) {
      return {"its grid is not geographic latitude and longitude: " + why +
                  ", and only latitude and longitude grids are taken",
              true};
    }
  }
  if (layout.timeAt < 0 || layout.latitudeAt < 0 || layout.longitudeAt < 0) {
    return withoutGridAxes(
        info, variable, "its dimensions are not one time, one latitude and one longitude", false);
  }
  // `coordinates` and `axes` run in parallel, time, latitude, longitude; a change of order in one
  // must be made in the other.
  const VariableInfo** coordinates[] = {&layout.time, &layout.latitude, &layout.longitude};
  const int axes[] = {layout.timeAt, layout.latitudeAt, layout.longitudeAt};
  for (int k = 0; k < 3; ++k) {
    const int dimension = variable.dimensions[static_cast<std::size_t>(axes[k])];
    const CoordinateSearch search = findCoordinate(info, dimension, &variable);
    const std::string name = dimensionName(info, variable, axes[k]);
    // axisOf can still name the axis when both candidates agree on it, so an ambiguous pair gets
    // this far. It is refused here because the two may hold different values.
    if (search.second != nullptr) {
      return {"its dimension " + name + " has two coordinate variables, " + search.found->name +
                  " and " + search.second->name,
              true};
    }
    // An axis recognised from its dimension's name alone ends here: a dimension called "lat" with
    // no variable along it gives no latitudes to place the cells by.
    if (search.found == nullptr) {
      return withoutGridAxes(info, variable,
                             "its dimension " + name + " has no coordinate variable", true);
    }
    *coordinates[k] = search.found;
  }
  for (int position : extra) {
    const std::string name = dimensionName(info, variable, position);
    const std::size_t length =
        info.dimensions[static_cast<std::size_t>(
                            variable.dimensions[static_cast<std::size_t>(position)])]
            .length;
    const DimensionChoice* chosen = nullptr;
    for (const DimensionChoice& choice : choices) {
      if (choice.dimension == name) chosen = &choice;
    }
    if (chosen == nullptr) {
      // Leaves fixedIndex at the 0 it was assigned above, which is the single slice.
      if (length == 1) continue;  // a single level or member, taken as it is
      return {"its extra dimension " + name + " holds " +
                  counted(static_cast<int64_t>(length), "slice") + "; take one with --select " +
                  name + "=INDEX (1 to " + countText(static_cast<int64_t>(length)) + ")",
              true};
    }
    // The test for less than 1 comes first, so the cast to unsigned never sees a negative index.
    // For length 5 the indices 1 to 5 pass, and 0 and 6 are refused.
    if (chosen->index < 1 || static_cast<uint64_t>(chosen->index) > length) {
      return {"--select " + name + "=" + countText(chosen->index) + " lies outside its " +
                  countText(static_cast<int64_t>(length)) + " values (1 to " +
                  countText(static_cast<int64_t>(length)) + ")",
              true};
    }
    // From the user's count from 1 to an index from 0: --select member=3 stores 2.
    layout.fixedIndex[static_cast<std::size_t>(position)] =
        static_cast<std::size_t>(chosen->index - 1);
  }
  // Each choice must have been of use. One that names an axis, such as time=1, or a misspelt
  // dimension is refused instead of being ignored, which would import something other than what
  // was asked for.
  for (const DimensionChoice& choice : choices) {
    bool named = false;
    for (int position : extra)
      named = named || dimensionName(info, variable, position) == choice.dimension;
    if (!named) {
      return {"--select names " + quoted(choice.dimension) +
                  ", which is no dimension of it besides its time, latitude and longitude",
              true};
    }
  }
  return {};
}

}  // namespace

// Tries three rules in turn and stops at the first that finds anything, so candidates of different
// rules never compete. `dimension` must be a valid index into info.dimensions.
CoordinateSearch findCoordinate(const DatasetInfo& info, int dimension,
                                const VariableInfo* variable) {
  CoordinateSearch search;
  const VariableInfo* named =
      info.variable(info.dimensions[static_cast<std::size_t>(dimension)].name);
  // A variable that bears the dimension's name settles the matter at once, so `second` stays null
  // even if others run along the same dimension.
  if (named != nullptr && runsAlongOnly(*named, dimension)) {
    search.found = named;
    return search;
  }
  if (variable != nullptr) {
    for (std::string_view word : wordsOf(variable->text("coordinates"))) {
      const VariableInfo* listed = info.variable(word);
      if (listed != nullptr && runsAlongOnly(*listed, dimension)) addCandidate(search, listed);
    }
    if (search.found != nullptr) return search;
  }
  // In this last rule a variable must declare an axis by its attributes, because any
  // one-dimensional data series along the dimension would otherwise pass for its coordinate.
  for (const VariableInfo& candidate : info.variables) {
    if (runsAlongOnly(candidate, dimension) && axisByAttributes(candidate) != Axis::Other) {
      addCandidate(search, &candidate);
    }
  }
  return search;
}

// Asks the coordinate's attributes first and falls back on names, the dimension's before the
// coordinate's. Gives Other when nothing decides, which judge treats as an extra dimension.
Axis axisOf(const DatasetInfo& info, int dimension, const VariableInfo* variable) {
  const CoordinateSearch search = findCoordinate(info, dimension, variable);
  // Null when there are two candidates as well as when there is none, so neither of a pair is
  // favoured. The name rule below then has no units to check.
  const VariableInfo* coordinate = search.second == nullptr ? search.found : nullptr;
  if (coordinate != nullptr) {
    if (const Axis axis = axisByAttributes(*coordinate); axis != Axis::Other) return axis;
  }
  if (search.second != nullptr) {
    // Two candidates that agree on their axis still say what the dimension is.
    const Axis first = axisByAttributes(*search.found);
    if (first != Axis::Other && first == axisByAttributes(*search.second)) return first;
  }
  if (const Axis axis =
          axisByName(info.dimensions[static_cast<std::size_t>(dimension)].name, coordinate);
      axis != Axis::Other) {
    return axis;
  }
  // For a dimension with a meaningless name such as "dim0", the name of its coordinate variable
  // may still tell.
  return coordinate != nullptr ? axisByName(coordinate->name, coordinate) : Axis::Other;
}

// Judges one variable when a name is requested, and each of them otherwise. Control leaves at
// refuse: the code after such calls relies on that, for example when it dereferences `variable`.
AtlasLayout chooseAtlasVariable(const DatasetInfo& info, std::string_view requested,
                                std::string_view fileName,
                                const std::vector<DimensionChoice>& choices) {
  AtlasLayout layout;
  if (!requested.empty()) {
    const VariableInfo* variable = info.variable(requested);
    if (variable == nullptr) {
      std::string names;
      for (const VariableInfo& candidate : info.variables) {
        names += (names.empty() ? "" : ", ") + candidate.name;
      }
      const std::string groups = joined(info.groups);
      refuse(
          "no variable " + quoted(requested) + " in " + quoted(fileName) +
          "; its variables: " + (names.empty() ? std::string("none") : names) +
          (groups.empty() ? "" : "; variables inside its groups (" + groups + ") are not taken"));
    }
    const Verdict verdict = judge(info, *variable, choices, layout);
    if (!verdict.why.empty()) {
      refuse("variable " + signature(info, *variable) + " of " + quoted(fileName) +
             " holds no yearly grids: " + verdict.why +
             "; dimensions recognised: " + recognisedAxes(info, variable));
    }
    return layout;
  }

  // `found` holds complete layouts, `all` the signatures for the message when nothing comes close,
  // and `near` with `nearWhy` the first near miss in file order.
  std::vector<AtlasLayout> found;
  std::string all;
  const VariableInfo* near = nullptr;
  std::string nearWhy;
  // Every variable with a time and two spatial dimensions, taken or not: when one is taken, the
  // others might be what the user wants (an ensemble, an error estimate), so none is chosen
  // without a word.
  std::string candidates;
  for (const VariableInfo& variable : info.variables) {
    AtlasLayout candidate;
    const Verdict verdict = judge(info, variable, choices, candidate);
    if (verdict.why.empty()) found.push_back(candidate);
    // `candidates` mixes usable variables and near misses, because either may be the one the user
    // means.
    if (verdict.why.empty() || verdict.near) {
      candidates += (candidates.empty() ? "" : ", ") + signature(info, variable);
    }
    if (verdict.near && near == nullptr) {
      near = &variable;
      nearWhy = verdict.why;
    }
    // Coordinate variables are no candidates and would only crowd the list.
    if (variable.dimensions.size() > 1) {
      all += (all.empty() ? "" : ", ") + signature(info, variable);
    }
  }
  // One usable variable is taken unasked only if there is no near miss beside it. With pdsi(time,
  // lat, lon) and an ensemble(member, time, lat, lon) of 10 members, the import stops at the last
  // refusal and lists both.
  if (found.size() == 1 && near == nullptr) return found[0];
  if (found.empty() && near != nullptr) {
    refuse("variable " + signature(info, *near) + " of " + quoted(fileName) +
           " has a time dimension and two spatial dimensions, but " + nearWhy +
           "; dimensions recognised: " + recognisedAxes(info, near));
  }
  // Comes after the near miss, whose reason is more exact, and before the general message, which
  // would not tell the user that the data may sit inside a group.
  if (found.empty() && !info.groups.empty()) {
    const std::string groups = joined(info.groups);
    refuse((info.variables.empty() ? quoted(fileName) + " holds its variables only inside groups"
                                   : "no variable of " + quoted(fileName) +
                                         " outside its groups has a time dimension and two "
                                         "spatial dimensions") +
           " (" + groups + "), and variables inside groups are not taken");
  }
  if (found.empty()) {
    refuse("no variable of " + quoted(fileName) +
           " has a time dimension and two spatial dimensions (latitude and longitude) with "
           "coordinate variables; variables: " +
           (all.empty() ? std::string("none") : all) +
           "; dimensions recognised: " + recognisedAxes(info, nullptr));
  }
  // Reached with two or more usable variables, or with one and at least one near miss.
  refuse("several variables of " + quoted(fileName) +
         " have a time dimension and two spatial dimensions: " + candidates +
         "; choose one with --variable NAME");
}

}  // namespace gridharvest::atlasimport
