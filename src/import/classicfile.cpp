#include "import/classicfile.h"

#include <algorithm>
#include <vector>

namespace gridharvest::atlasimport {

namespace {

constexpr uint32_t TAG_DIMENSION = 0x0A;
constexpr uint32_t TAG_VARIABLE = 0x0B;
constexpr uint32_t TAG_ATTRIBUTE = 0x0C;
// A record count of all ones: the writer streamed the file and left the count to its length.
constexpr uint64_t STREAMING = ~uint64_t{0};

// The bytes of one value of the classic type `type`, 0 for a type no classic file holds.
uint64_t typeBytes(uint32_t type) {
  // byte, char, short, int, float, double, then CDF-5's ubyte, ushort, uint, int64, uint64.
  constexpr uint64_t BYTES[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
  return type < std::size(BYTES) ? BYTES[type] : 0;
}

// A cursor over the header that notes when it runs past the bytes given, and reads nothing
// after that: every read then gives 0, and the scan ends at its next check.
class HeaderCursor {
 public:
  HeaderCursor(std::string_view bytes, int version) : bytes_(bytes), version_(version) {}

  bool unfinished() const { return unfinished_; }
  uint64_t position() const { return position_; }

  uint64_t unsignedOf(unsigned width) {
    if (unfinished_ || bytes_.size() - position_ < width) {
      unfinished_ = true;
      return 0;
    }
    uint64_t number = 0;
    for (unsigned i = 0; i < width; ++i) {
      number = number << 8 | static_cast<unsigned char>(bytes_[position_ + i]);
    }
    position_ += width;
    return number;
  }
  uint32_t word() { return static_cast<uint32_t>(unsignedOf(4)); }
  uint64_t count() { return unsignedOf(version_ == 5 ? 8 : 4); }
  uint64_t offset() { return unsignedOf(version_ == 1 ? 4 : 8); }
  uint64_t size() { return unsignedOf(version_ == 5 ? 8 : 4); }
  // Steps over `length` bytes and the padding to the next multiple of 4; false when that
  // lies past what any file holds.
  bool skip(uint64_t length) {
    const uint64_t padded = length + (4 - length % 4) % 4;
    if (padded < length) return false;
    if (unfinished_ || bytes_.size() - position_ < padded) {
      unfinished_ = true;
      return true;
    }
    position_ += padded;
    return true;
  }
  std::string name() {
    const uint64_t length = count();
    const std::size_t available = unfinished_ ? 0 : bytes_.size() - position_;
    std::string text(bytes_.substr(position_, std::min<uint64_t>(length, available)));
    skip(length);
    return text;
  }

 private:
  std::string_view bytes_;
  int version_;
  uint64_t position_ = 4;  // after "CDF" and the version
  bool unfinished_ = false;
};

// A list's tag and its number of items; false when the tag is neither absent nor `tag`.
bool listHead(HeaderCursor& cursor, uint32_t tag, uint64_t& items) {
  const uint32_t found = cursor.word();
  items = cursor.count();
  return found == tag || (found == 0 && items == 0) || cursor.unfinished();
}

bool skipAttributes(HeaderCursor& cursor) {
  uint64_t items = 0;
  if (!listHead(cursor, TAG_ATTRIBUTE, items)) return false;
  for (uint64_t a = 0; a < items && !cursor.unfinished(); ++a) {
    cursor.name();
    const uint64_t bytes = typeBytes(cursor.word());
    const uint64_t values = cursor.count();
    uint64_t length = 0;
    if (cursor.unfinished()) break;
    if (bytes == 0 || __builtin_mul_overflow(values, bytes, &length)) return false;
    if (!cursor.skip(length)) return false;
  }
  return true;
}

struct Variable {
  std::string name;
  bool isRecord = false;
  uint64_t bytes = 0;  // of all its values, or of one record's
  uint64_t begin = 0;
};

}  // namespace

ClassicStatus scanClassicHeader(std::string_view bytes, ClassicExtent& extent) {
  extent = ClassicExtent{};
  if (bytes.size() < 4) {
    return bytes == std::string_view("CDF").substr(0, bytes.size()) ? ClassicStatus::Unfinished
                                                                    : ClassicStatus::NotClassic;
  }
  const int version = bytes.substr(0, 3) == "CDF" ? static_cast<unsigned char>(bytes[3]) : 0;
  if (version != 1 && version != 2 && version != 5) return ClassicStatus::NotClassic;
  HeaderCursor cursor(bytes, version);
  const uint64_t records = cursor.count();
  const bool streamed = records == (version == 5 ? STREAMING : uint64_t{0xFFFFFFFF});

  // Dimensions: the one of length 0 is the record dimension.
  std::vector<uint64_t> lengths;
  uint64_t items = 0;
  if (!listHead(cursor, TAG_DIMENSION, items)) return ClassicStatus::Damaged;
  for (uint64_t d = 0; d < items && !cursor.unfinished(); ++d) {
    cursor.name();
    lengths.push_back(cursor.count());
  }
  if (!skipAttributes(cursor)) return ClassicStatus::Damaged;

  // Variables: each one's values, from where it begins.
  std::vector<Variable> variables;
  if (!listHead(cursor, TAG_VARIABLE, items)) return ClassicStatus::Damaged;
  for (uint64_t v = 0; v < items && !cursor.unfinished(); ++v) {
    Variable variable;
    variable.name = cursor.name();
    const uint64_t rank = cursor.count();
    uint64_t values = 1;
    bool overflow = false;
    for (uint64_t k = 0; k < rank && !cursor.unfinished(); ++k) {
      const uint64_t id = cursor.count();
      if (cursor.unfinished()) break;
      if (id >= lengths.size()) return ClassicStatus::Damaged;
      if (lengths[id] == 0 && k == 0) {
        variable.isRecord = true;
        continue;
      }
      overflow = overflow || __builtin_mul_overflow(values, lengths[id], &values);
    }
    if (!skipAttributes(cursor)) return ClassicStatus::Damaged;
    const uint64_t size = typeBytes(cursor.word());
    cursor.size();  // the writer's size, which CDF-2 cannot hold beyond 4 GiB; worked out here
    variable.begin = cursor.offset();
    if (cursor.unfinished()) break;
    if (size == 0 || overflow || __builtin_mul_overflow(values, size, &variable.bytes)) {
      return ClassicStatus::Damaged;
    }
    variables.push_back(std::move(variable));
  }
  if (cursor.unfinished()) return ClassicStatus::Unfinished;
  extent.headerLength = cursor.position();
  extent.length = extent.headerLength;

  // A record holds each record variable's values, each padded to 4 bytes, unless there is only
  // one record variable: its records follow each other unpadded.
  uint64_t recordBytes = 0;
  const auto recordVariables = std::count_if(variables.begin(), variables.end(),
                                             [](const Variable& v) { return v.isRecord; });
  for (const Variable& variable : variables) {
    if (!variable.isRecord) continue;
    const uint64_t padded =
        recordVariables == 1 ? variable.bytes : variable.bytes + (4 - variable.bytes % 4) % 4;
    if (padded < variable.bytes || __builtin_add_overflow(recordBytes, padded, &recordBytes)) {
      return ClassicStatus::Damaged;
    }
  }
  for (const Variable& variable : variables) {
    uint64_t end = variable.begin;
    if (variable.isRecord) {
      if (streamed || records == 0 || variable.bytes == 0) continue;
      uint64_t before = 0;
      if (__builtin_mul_overflow(records - 1, recordBytes, &before) ||
          __builtin_add_overflow(end, before, &end)) {
        return ClassicStatus::Damaged;
      }
    } else if (variable.bytes == 0) {
      continue;
    }
    if (__builtin_add_overflow(end, variable.bytes, &end)) return ClassicStatus::Damaged;
    if (end > extent.length) {
      extent.length = end;
      extent.variable = variable.name;
    }
  }
  return ClassicStatus::Ok;
}

}  // namespace gridharvest::atlasimport
