#include "textio/input.h"

namespace gridharvest {

TextInput TextInput::console() { return TextInput(0, ""); }
TextInput TextInput::openFile(std::string_view name) { return TextInput(-1, std::string(name)); }
TextInput TextInput::fromText(std::string_view, std::string_view name) {
  return TextInput(-1, std::string(name));
}
TextInput::TextInput(int descriptor, std::string name)
    : descriptor_(descriptor), name_(std::move(name)) {}
TextInput::TextInput(TextInput&& other) noexcept = default;
TextInput& TextInput::operator=(TextInput&& other) noexcept = default;
TextInput::~TextInput() = default;
bool TextInput::nextLine(std::string_view&) { return false; }
void TextInput::rewind() {}
void TextInput::close() {}
bool TextInput::fill() { return false; }
std::string_view normaliseLine(std::string_view line, std::string&) { return line; }

}  // namespace gridharvest
