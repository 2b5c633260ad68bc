// A test fixture over a scratch directory (testing/scratch.h), as the exports write into the
// current directory, with helpers to look at what a test left there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "testing/scratch.h"

namespace gridharvest::testing {

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_.emplace(); }
  void TearDown() override { directory_.reset(); }

  static void writeFile(const std::string& name, const std::string& content) {
    ScratchDirectory::write(name, content);
  }
  static std::string readFile(const std::string& name) { return ScratchDirectory::read(name); }
  static bool exists(const std::string& name) {
    return std::filesystem::exists(std::filesystem::symlink_status(name));
  }
  // Removes every entry of the directory.
  static void clearDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove_all(entry.path());
    }
  }
  // Every entry of the directory, sorted, separated by blanks.
  static std::string listing() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.insert(entry.path().filename().string());
    }
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
  }

 private:
  std::optional<ScratchDirectory> directory_;
};

}  // namespace gridharvest::testing
