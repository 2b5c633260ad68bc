#include "textio/listread.h"

namespace gridharvest {

ListRead::ListRead(TextInput& input) : input_(input) {}
ListStatus ListRead::integer(int32_t&) { return ListStatus::EndOfInput; }
ListStatus ListRead::real(float&) { return ListStatus::EndOfInput; }
ListStatus ListRead::logical(bool&) { return ListStatus::EndOfInput; }
ListStatus ListRead::text(std::span<char>) { return ListStatus::EndOfInput; }
void requireItem(ListStatus, const TextInput&) {}

}  // namespace gridharvest
