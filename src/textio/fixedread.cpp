#include "textio/fixedread.h"

namespace gridharvest {

std::string_view FieldCursor::take(int) { return {}; }
void FieldCursor::skipToColumn(int) {}
FieldStatus parseIntegerField(std::string_view, int32_t&) { return FieldStatus::Ok; }
FieldStatus parseRealField(std::string_view, int, float&) { return FieldStatus::Ok; }
bool readTextLine(TextInput&, std::span<char>) { return false; }

}  // namespace gridharvest
