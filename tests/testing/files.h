// Whole files and name fields for tests: reading and writing a file in one piece, and a name
// padded with blanks as the program's name fields hold it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tables/tables.h"

namespace gridharvest::testing {

/// The whole content of `path`, byte for byte; empty when it cannot be read.
inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

/// Creates `path` (its folders included) holding exactly `content`.
inline void writeWholeFile(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

/// `text` followed by blanks up to NAME_LENGTH characters: a name as its name field holds it.
inline std::string nameField(std::string_view text) {
  std::string field(text);
  field.resize(NAME_LENGTH, ' ');
  return field;
}

}  // namespace gridharvest::testing
