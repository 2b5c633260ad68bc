/// A gridharvest run's files as the companion programs read them: the extract table and the
/// regional average, read by the program's own readers, in the run's folder. A file that is
/// missing or damaged is refused naming the file, the line and what was wrong.
#pragma once

#include <string>

#include "exports/rereader.h"
#include "series/average.h"

namespace gridharvest::companion {

/// The path of `name` in `folder` ("" or "." is the current folder).
std::string runFilePath(const std::string& folder, std::string_view name);

/// An extract table read into storage of its own.
class RunTable {
 public:
  /// Reads `folder`'s extract table. A table with fewer rows than its line 1 announces is
  /// refused as cut short.
  explicit RunTable(const std::string& folder);

  const ExtractTable& table() const { return table_; }
  /// The file read.
  const std::string& path() const { return path_; }
  /// True when the row's value in year position `position` is present.
  bool present(int row, int position) const { return isPresent(table_.value(row, position)); }

 private:
  std::string path_;
  ExtractTableStorage storage_;
  ExtractTable table_;
};

/// Reads `folder`'s regional average file.
RegionalAverage readRunAverage(const std::string& folder);

}  // namespace gridharvest::companion
