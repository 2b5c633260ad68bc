/*
 * Checks how a described dataset becomes an atlas: which axis each dimension is, which variable
 * holds the yearly grids, and how a stored number becomes an atlas value. The descriptions are
 * built in memory, so no netCDF file is opened. Description hands out dimension indexes that its
 * later variable() calls take, and the finished info goes to axisOf or chooseAtlasVariable.
 * Refusals are caught and compared as whole texts, so changing the wording of a message means
 * changing the expectation here too.
 */
#include "import/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/refusal.h"
#include "import/values.h"

namespace gridharvest::atlasimport {
namespace {

Attribute text(const std::string& name, const std::string& value) {
  Attribute attribute;
  attribute.name = name;
  attribute.isText = true;
  attribute.text = value;
  return attribute;
}

// Takes a list because one attribute can hold several numbers, as missing_value and valid_range do
// below. isText keeps its default here, while text() sets it.
Attribute numbers(const std::string& name, std::vector<double> values) {
  Attribute attribute;
  attribute.name = name;
  attribute.numbers = std::move(values);
  return attribute;
}

// A file description built dimension by dimension and variable by variable.
struct Description {
  // Variables refer to dimensions by their position in this list, so a dimension has to be added
  // before a variable can use it.
  DatasetInfo info;

  // Adds a dimension of length 4 and, unless withCoordinate is false, the one-dimensional variable
  // of the same name that netCDF takes as its coordinate. The attributes go to that variable, so
  // they are dropped when withCoordinate is false.
  int dimension(const std::string& name, std::vector<Attribute> coordinate = {},
                bool withCoordinate = true) {
    // Read before the push_back, so it is the position the new dimension is about to take: 0 for
    // the first, 1 for the second.
    const int index = static_cast<int>(info.dimensions.size());
    info.dimensions.push_back({name, 4});
    // The coordinate joins the same list as the data variables, which is why the refusal for an
    // unknown name lists time, lat and lon before pdsi.
    if (withCoordinate) variable(name, {index}, std::move(coordinate));
    return index;
  }
  void variable(const std::string& name, std::vector<int> dimensions,
                std::vector<Attribute> attributes = {}, ValueType type = ValueType::Float) {
    VariableInfo added;
    added.name = name;
    added.type = type;
    added.dimensions = std::move(dimensions);
    added.attributes = std::move(attributes);
    info.variables.push_back(std::move(added));
  }
};

// The file has this single dimension, so nothing but its own name and attributes can decide the
// axis.
Axis axisOfOnly(const std::string& name, std::vector<Attribute> attributes) {
  Description file;
  const int dimension = file.dimension(name, std::move(attributes));
  return axisOf(file.info, dimension);
}

TEST(Axis, RecognisedByAttributesThenByName) {
  struct Case {
    const char* name;
    std::vector<Attribute> attributes;
    Axis axis;
  };
  // Names such as rows, cols and when say nothing, so there the attribute must decide; rows
  // without attributes rest on the name, in either case of letters. Units of plain "degrees" fit
  // both directions and leave X to its name, while a length such as km overrules even an axis
  // attribute.
  const Case cases[] = {
      {"rows", {text("standard_name", "latitude")}, Axis::Latitude},
      {"cols", {text("standard_name", "longitude")}, Axis::Longitude},
      {"t_axis", {text("standard_name", "time")}, Axis::Time},
      {"rows", {text("units", "degrees_north")}, Axis::Latitude},
      {"cols", {text("units", "degree_E")}, Axis::Longitude},
      {"when", {text("units", "days since 1850-01-01")}, Axis::Time},
      {"rows", {text("axis", "Y")}, Axis::Latitude},
      {"cols", {text("axis", "x")}, Axis::Longitude},
      {"when", {text("axis", "T")}, Axis::Time},
      {"LAT", {}, Axis::Latitude},
      {"latitude", {}, Axis::Latitude},
      {"Y", {}, Axis::Latitude},
      {"lon", {}, Axis::Longitude},
      {"X", {text("units", "degrees")}, Axis::Longitude},
      {"time", {}, Axis::Time},
      {"year", {text("units", "years")}, Axis::Time},
      {"depth", {}, Axis::Other},
      // A projected grid in metres is no latitude and longitude, whatever its names.
      {"y", {text("units", "m")}, Axis::Other},
      {"x", {text("axis", "X"), text("units", "km")}, Axis::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(axisOfOnly(c.name, c.attributes), c.axis) << c.name;
  }
}

// The message of the refusal that `action` raises, or "no refusal".
template <typename Action>
std::string refusalOf(Action action) {
  // Only a Refusal is turned into text. Another exception passes through and fails the test that
  // called.
  try {
    action();
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
  return "no refusal";
}

TEST(AtlasVariable, AnyOrderOfTheThreeDimensions) {
  Description file;
  const int lon = file.dimension("lon");
  const int time = file.dimension("time");
  const int lat = file.dimension("lat");
  file.variable("pdsi", {lon, time, lat});
  // The extra dimension nv has no coordinate and no known axis, so time_bnds has a time but no
  // grid and must not compete with pdsi.
  file.variable("time_bnds", {time, file.dimension("nv", {}, false)});
  const AtlasLayout layout = chooseAtlasVariable(file.info, "", "a.nc");
  EXPECT_EQ(layout.variable->name, "pdsi");
  // The three positions count within the variable's own dimension list, here lon, time, lat.
  EXPECT_EQ(layout.longitudeAt, 0);
  EXPECT_EQ(layout.timeAt, 1);
  EXPECT_EQ(layout.latitudeAt, 2);
  EXPECT_EQ(layout.latitude->name, "lat");
}

TEST(AtlasVariable, RefusalsNameWhatIsWrong) {
  Description file;
  const int time = file.dimension("time");
  const int lat = file.dimension("lat");
  const int lon = file.dimension("lon");
  const int cell = file.dimension("cell", {}, false);
  file.variable("pdsi", {time, lat, lon});
  file.variable("pdsi_error", {time, lat, lon});
  file.variable("station", {time, cell});
  EXPECT_EQ(refusalOf([&] { chooseAtlasVariable(file.info, "", "a.nc"); }),
            "several variables of 'a.nc' have a time dimension and two spatial dimensions: "
            "pdsi(time, lat, lon), pdsi_error(time, lat, lon); choose one with --variable NAME");
  EXPECT_EQ(chooseAtlasVariable(file.info, "pdsi_error", "a.nc").variable->name, "pdsi_error");
  // The list follows the order in which the variables were added. The dimension cell is absent
  // from it because it has no coordinate variable.
  EXPECT_EQ(refusalOf([&] { chooseAtlasVariable(file.info, "scpdsi", "a.nc"); }),
            "no variable 'scpdsi' in 'a.nc'; its variables: time, lat, lon, pdsi, pdsi_error, "
            "station");
  // The recognised dimensions are those of the whole file, so lat and lon appear although station
  // does not use them; "(?)" marks one without a known axis.
  EXPECT_EQ(refusalOf([&] { chooseAtlasVariable(file.info, "station", "a.nc"); }),
            "variable station(time, cell) of 'a.nc' holds no yearly grids: it has 2 dimensions, "
            "not three; dimensions recognised: time (time), lat (latitude), lon (longitude), "
            "cell (?)");

  Description bare;
  const int t = bare.dimension("time");
  const int y = bare.dimension("lat", {}, false);  // no coordinate variable: positions unknown
  const int x = bare.dimension("lon");
  bare.variable("pdsi", {t, y, x});
  EXPECT_EQ(refusalOf([&] { chooseAtlasVariable(bare.info, "", "b.nc"); }),
            "variable pdsi(time, lat, lon) of 'b.nc' has a time dimension and two spatial "
            "dimensions, but its dimension lat has no coordinate variable; dimensions "
            "recognised: time (time), lat (latitude), lon (longitude)");
  // Asking for the variable by name changes the wording, not the outcome: the missing coordinate
  // is refused either way.
  EXPECT_EQ(refusalOf([&] { chooseAtlasVariable(bare.info, "pdsi", "b.nc"); }),
            "variable pdsi(time, lat, lon) of 'b.nc' holds no yearly grids: its dimension lat "
            "has no coordinate variable; dimensions recognised: time (time), lat (latitude), "
            "lon (longitude)");
}

// Variables that count among the candidates, and those that do not: an ensemble beside the
// atlas does, and so does a curvilinear grid with a time; fields without a time do not, even on
// two-dimensional positions.
TEST(AtlasVariable, WhichVariablesAreCandidates) {
  Description file;
  const int time = file.dimension("time");
  const int lat = file.dimension("lat");
  const int lon = file.dimension("lon");
  const int member = file.dimension("member", {}, false);
  const int y = file.dimension("nj", {}, false);
  const int x = file.dimension("ni", {}, false);
  file.variable("lat2d", {y, x}, {text("units", "degrees_north")});
  file.variable("lon2d", {y, x}, {text("units", "degrees_east")});
  file.variable("pdsi", {time, lat, lon});
  // Three dimensions, two of them with positions in lat2d and lon2d, but no time: pdsi stays the
  // only candidate.
  file.variable("orography", {y, x, member});
  EXPECT_EQ(chooseAtlasVariable(file.info, "", "a.nc").variable->name, "pdsi");

  file.variable("pdsi_members", {member, time, lat, lon});
  EXPECT_EQ(refusalOf([&] { chooseAtlasVariable(file.info, "", "a.nc"); }),
            "several variables of 'a.nc' have a time dimension and two spatial dimensions: "
            "pdsi(time, lat, lon), pdsi_members(member, time, lat, lon); choose one with "
            "--variable NAME");
  // Takes away pdsi_members, the last one added, so that the next refusal is about tas alone.
  file.info.variables.pop_back();

  file.variable("tas", {time, y, x});
  EXPECT_EQ(refusalOf([&] { chooseAtlasVariable(file.info, "", "a.nc"); }),
            "several variables of 'a.nc' have a time dimension and two spatial dimensions: "
            "pdsi(time, lat, lon), tas(time, nj, ni); choose one with --variable NAME");
  EXPECT_EQ(chooseAtlasVariable(file.info, "pdsi", "a.nc").variable->name, "pdsi");
}

// Marks and ranges apply to the stored number, before scaling. With scale 0.01 and offset -1, 250
// becomes 1.5 and the lower bound -2000, still valid, becomes -21. Stored 2001 is absent although
// it would unpack to 19.01, well inside the range's numbers.
TEST(ValueRules, PackingAndEveryMarkOfAnAbsentValue) {
  VariableInfo packed;
  packed.type = ValueType::Integer;
  packed.hasDefaultFill = true;
  packed.defaultFill = -32767;
  packed.attributes = {numbers("scale_factor", {0.01}), numbers("add_offset", {-1}),
                       numbers("missing_value", {-9999, -8888}),
                       numbers("valid_range", {-2000, 2000})};
  const ValueRules rules = valueRulesOf(packed);
  EXPECT_EQ(atlasValue(250, rules), static_cast<float>(250 * 0.01 - 1));
  EXPECT_EQ(atlasValue(-2000, rules), static_cast<float>(-2000 * 0.01 - 1));
  // The comparison with MISSING_VALUE works by equality, so that constant cannot be a NaN, and a
  // NaN in the data has to be replaced by it.
  for (double absent : {-32767.0, -9999.0, -8888.0, -2001.0, 2001.0, double(NAN)}) {
    EXPECT_EQ(atlasValue(absent, rules), MISSING_VALUE) << absent;
  }

  // A float variable's fill declared in double precision still matches the stored float.
  VariableInfo single;
  single.type = ValueType::Float;
  single.attributes = {numbers("_FillValue", {-99.99}), numbers("valid_min", {-50}),
                       numbers("valid_max", {50})};
  const ValueRules singleRules = valueRulesOf(single);
  // Widened to double, the float nearest -99.99 is about -99.989998, so a comparison in double
  // precision would not match the declared fill.
  EXPECT_EQ(atlasValue(static_cast<double>(-99.99f), singleRules), MISSING_VALUE);
  EXPECT_EQ(atlasValue(-50.5, singleRules), MISSING_VALUE);
  EXPECT_EQ(atlasValue(50.5, singleRules), MISSING_VALUE);
  EXPECT_EQ(atlasValue(-1.25, singleRules), -1.25f);

  // Bytes have no default fill: -127 is a value unless _FillValue says otherwise.
  VariableInfo bytes;
  bytes.type = ValueType::Integer;
  EXPECT_EQ(atlasValue(-127, valueRulesOf(bytes)), -127.0f);
}

}  // namespace
}  // namespace gridharvest::atlasimport
