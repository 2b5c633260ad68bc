// Fixed-width input with implied decimals. The first byte gives the field width, the second the
// implied decimals; the bytes up to the next line feed are the line. The line is walked twice,
// once field by field and once with takeReals (which reads eight-column fields in one piece),
// and both must agree bit for bit. Every field must read as a plain reference reading gives it:
// blanks dropped, the implied point put in, then the C library's correctly rounded strtof, and
// for integers strtoll with the 32-bit range.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzzing.h"
#include "textio/fixedread.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

namespace {

constexpr std::size_t MAX_FIELDS = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The field rules read from first principles. Returns false where the field is no number.
bool referenceReal(std::string_view field, int decimals, float& value) {
  std::string s;
  for (const char c : field) {
    if (c != ' ') s.push_back(c);
  }
  if (s.empty()) {
    value = 0.0f;
    return true;
  }
  std::size_t i = 0;
  std::string sign;
  if (s[i] == '+' || s[i] == '-') sign = s[i++];
  std::string integerDigits, fractionDigits;
  bool point = false;
  for (; i < s.size() && (isDigit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (point) return false;
      point = true;
    } else {
      (point ? fractionDigits : integerDigits).push_back(s[i]);
    }
  }
  if (integerDigits.empty() && fractionDigits.empty()) return false;
  std::string exponent;
  if (i < s.size()) {
    // E, e, D or d with an optionally signed integer, or a sign right after the mantissa.
    if (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')
      ++i;
    else if (s[i] != '+' && s[i] != '-')
      return false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent.push_back(s[i++]);
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!isDigit(s[i])) return false;
      exponent.push_back(s[i]);
    }
  }
  if (!point) {
    // The last `decimals` digits of the mantissa are decimals.
    const auto d = static_cast<std::size_t>(decimals);
    if (integerDigits.size() < d) integerDigits.insert(0, d - integerDigits.size(), '0');
    fractionDigits = integerDigits.substr(integerDigits.size() - d);
    integerDigits.resize(integerDigits.size() - d);
  }
  std::string text = sign + (integerDigits.empty() ? "0" : integerDigits) + "." + fractionDigits +
                     "0" + (exponent.empty() ? "" : "e" + exponent);
  value = std::strtof(text.c_str(), nullptr);
  return true;
}

bool referenceInteger(std::string_view field, int32_t& value) {
  std::string s;
  for (const char c : field) {
    if (c != ' ') s.push_back(c);
  }
  if (s.empty()) {
    value = 0;
    return true;
  }
  const std::size_t start = s[0] == '+' || s[0] == '-' ? 1 : 0;
  if (start == s.size()) return false;
  for (std::size_t i = start; i < s.size(); ++i) {
    if (!isDigit(s[i])) return false;
  }
  const long long wide = std::strtoll(s.c_str(), nullptr, 10);
  if (wide < INT32_MIN || wide > INT32_MAX) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Eight columns, the width of the atlas values, in half the inputs.
  const int width = data[0] < 128 ? 8 : 1 + data[0] % 24;
  const int decimals = data[1] % 12;
  std::string_view line = asText(data + 2, size - 2);
  line = line.substr(0, line.find('\n'));

  // Field by field, each checked against the reference. Every field but those past the line's
  // end takes at least one character.
  float byField[MAX_FIELDS];
  FieldCursor fields(line);
  const std::size_t fieldCount = std::min(MAX_FIELDS, line.size() + 2);
  std::size_t count = 0;
  FieldStatus firstFailure = FieldStatus::Ok;
  for (; count < fieldCount; ++count) {
    const std::string_view field = fields.take(width);
    check(field.size() <= static_cast<std::size_t>(width), "a field is at most its width");
    check(field.find(',') == std::string_view::npos, "a comma ends a field");

    float reference = 0.0f;
    const bool readable = referenceReal(field, decimals, reference);
    float value = -1.0f;
    const FieldStatus status = parseRealField(field, decimals, value);
    check((status == FieldStatus::Ok) == readable, "a real field is a number as the rule says");
    if (readable) check(sameBits(value, reference), "a real field is correctly rounded");

    int32_t integer = -1, referenceValue = -1;
    const bool integerReadable = referenceInteger(field, referenceValue);
    const FieldStatus integerStatus = parseIntegerField(field, integer);
    check((integerStatus == FieldStatus::Ok) == integerReadable, "an integer field is read");
    if (integerReadable) check(integer == referenceValue, "an integer field has its value");

    if (status != FieldStatus::Ok) {
      firstFailure = status;
      break;
    }
    byField[count] = value;
  }

  // All fields in one call: the same values, the same first failure.
  float together[MAX_FIELDS];
  std::memset(together, 0xFF, sizeof together);
  FieldCursor again(line);
  const std::size_t wanted = firstFailure == FieldStatus::Ok ? count : count + 1;
  const FieldStatus status = again.takeReals(width, decimals, std::span<float>(together, wanted));
  check(status == firstFailure, "takeReals fails where the fields fail");
  for (std::size_t i = 0; i < count; ++i) {
    check(sameBits(together[i], byField[i]), "takeReals reads what the fields read");
  }
  return 0;
}
