// Temporary folders for tests: one removed when it goes, and one made the current directory
// for a test's life, as the steps under test open and write their files by name there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testing/files.h"

namespace gridharvest::testing {

/// A fresh folder under the system's temporary directory, removed with all it holds when the
/// object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gridharvest_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// `name` inside the folder.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// A temporary folder made the current directory; the previous one is restored afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path());
  }
  ~ScratchDirectory() { std::filesystem::current_path(previous_); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
  TemporaryDirectory folder_;  // made after previous_ is taken, removed after it is restored
};

/// A test fixture over a scratch directory, with helpers to look at what a test left there.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_.emplace(); }
  void TearDown() override { directory_.reset(); }

  static bool exists(const std::string& name) {
    return std::filesystem::exists(std::filesystem::symlink_status(name));
  }
  /// Removes every entry of the directory.
  static void clearDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove_all(entry.path());
    }
  }
  /// Every entry of the directory, sorted, separated by blanks.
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
