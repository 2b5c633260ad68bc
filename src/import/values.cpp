/*
 * Reads the attributes of a variable that say how its stored numbers are unpacked and which of
 * them mean "no value". valueRulesOf gathers them once for atlasValue to apply to many numbers,
 * while absentMarkOf names the mark that a single number matches. Both must treat _FillValue, the
 * default fill and missing_value alike.
 */
#include "import/values.h"

namespace gridharvest::atlasimport {

namespace {

// An attribute number at the precision of the stored values: a float variable's fill of
// -99.99 declared as a double must still match the float -99.99 read from the file.
double atStoredPrecision(double number, const VariableInfo& variable) {
  return variable.type == ValueType::Float ? static_cast<double>(static_cast<float>(number))
                                           : number;
}

// The numbers of the attribute `name` of `variable`, or null when it holds none.
const std::vector<double>* numbersOf(const VariableInfo& variable, const char* name) {
  // A non-null result holds at least one number, so callers may read element 0 untested. It points
  // into the attribute and copies nothing.
  const Attribute* attribute = variable.attribute(name);
  return attribute != nullptr && !attribute->isText && !attribute->numbers.empty()
             ? &attribute->numbers
             : nullptr;
}

}  // namespace

// A number that is both fill and missing value is reported as the fill. NaN equals nothing, so a
// stored NaN gives null, and the valid range is not looked at.
const char* absentMarkOf(const VariableInfo& variable, double stored) {
  if (const auto* fill = numbersOf(variable, "_FillValue")) {
    if (stored == atStoredPrecision((*fill)[0], variable)) return "its _FillValue";
  } else if (variable.hasDefaultFill && stored == variable.defaultFill) {
    return "the netCDF default fill";
  }
  if (const auto* missing = numbersOf(variable, "missing_value")) {
    for (double mark : *missing) {
      if (stored == atStoredPrecision(mark, variable)) return "its missing_value";
    }
  }
  return nullptr;
}

ValueRules valueRulesOf(const VariableInfo& variable) {
  ValueRules rules;
  auto numbers = [&](const char* name) { return numbersOf(variable, name); };
  // Scale and offset keep double precision, as they are applied to stored numbers and not compared
  // with them.
  if (const auto* scale = numbers("scale_factor")) rules.scale = (*scale)[0];
  if (const auto* offset = numbers("add_offset")) rules.offset = (*offset)[0];

  if (const auto* fill = numbers("_FillValue")) {
    rules.absentMarks.push_back(atStoredPrecision((*fill)[0], variable));
  } else if (variable.hasDefaultFill) {
    // The default fill counts only when no numeric _FillValue is declared.
    rules.absentMarks.push_back(variable.defaultFill);
  }
  if (const auto* missing = numbers("missing_value")) {
    for (double mark : *missing) rules.absentMarks.push_back(atStoredPrecision(mark, variable));
  }
  // A valid_range of two numbers overrides valid_min and valid_max. With fewer, each of those sets
  // its own bound, and an undeclared bound stays infinite.
  if (const auto* range = numbers("valid_range"); range != nullptr && range->size() >= 2) {
    rules.validMin = atStoredPrecision((*range)[0], variable);
    rules.validMax = atStoredPrecision((*range)[1], variable);
  } else {
    if (const auto* low = numbers("valid_min"))
      rules.validMin = atStoredPrecision((*low)[0], variable);
    if (const auto* high = numbers("valid_max")) {
      rules.validMax = atStoredPrecision((*high)[0], variable);
    }
  }
  return rules;
}

}  // namespace gridharvest::atlasimport
