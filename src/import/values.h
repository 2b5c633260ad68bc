/// The value rules of an atlas variable: unpacking with scale_factor and add_offset, and the
/// marks of an absent value (_FillValue, missing_value, valid_range, valid_min, valid_max,
/// the library's default fill, NaN), all of which become MISSING_VALUE.
#pragma once

#include <cmath>
#include <vector>

#include "import/dataset.h"
#include "tables/tables.h"

namespace gridharvest::atlasimport {

/// How stored numbers of one variable turn into atlas values.
struct ValueRules {
  double scale = 1;
  double offset = 0;
  std::vector<double> absentMarks;  // stored numbers that mean "no value"
  double validMin = -INFINITY;      // stored numbers outside [validMin, validMax] mean no value
  double validMax = INFINITY;
};

/// The rules that the attributes of `variable` declare. Marks and bounds are compared with the
/// stored numbers, so they are taken at the precision of the variable's type.
ValueRules valueRulesOf(const VariableInfo& variable);

/// Which mark of an absent value the stored number `stored` of `variable` is: "its _FillValue",
/// "its missing_value" or "the netCDF default fill" (when no _FillValue replaces it); null for
/// none of them. For a coordinate, whose steps must all be there.
const char* absentMarkOf(const VariableInfo& variable, double stored);

/// The atlas value of the stored number `stored`: MISSING_VALUE when it is absent or NaN,
/// otherwise stored * scale + offset in single precision.
inline float atlasValue(double stored, const ValueRules& rules) {
  if (!(stored >= rules.validMin && stored <= rules.validMax)) return MISSING_VALUE;  // and NaN
  for (double mark : rules.absentMarks) {
    if (stored == mark) return MISSING_VALUE;
  }
  const float value = static_cast<float>(stored * rules.scale + rules.offset);
  return std::isnan(value) ? MISSING_VALUE : value;
}

}  // namespace gridharvest::atlasimport
