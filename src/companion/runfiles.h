/// A gridharvest run's files as the companion programs read them: the extract table and the
/// regional average, read by the program's own readers, in the run's folder. A file that is
/// missing or damaged is refused naming the file, the line and what was wrong.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runformats/extracttable.h"
#include "runformats/regionalaverage.h"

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

/// An extract table read row batch by row batch (ExtractTableRows), for a companion that keeps
/// no table of its own: refused as RunTable refuses it, a table cut short once its rows are
/// read. The rows may be read more than once, each time from the file's start.
class RunTableRows {
 public:
  /// Opens `folder`'s extract table and reads its counts and years.
  explicit RunTableRows(const std::string& folder);

  int32_t announcedRows() const { return rows_->announcedRows(); }
  int32_t yearCount() const { return rows_->yearCount(); }
  /// Year position k at years()[k - 1].
  const std::vector<int32_t>& years() const { return rows_->years(); }
  /// The file read.
  const std::string& path() const { return path_; }

  /// Reads every row (ExtractTableRows::read), reports of the file turned into refusals that
  /// name its line. A table that no longer has the counts and years it had when opened is
  /// refused as changed.
  void read(int32_t batchRows, int threads, const ExtractTableRows::BatchStep& make,
            const ExtractTableRows::BatchStep& deliver);

 private:
  std::string path_;
  TextInput input_;
  std::optional<ExtractTableRows> rows_;
  bool fresh_ = true;  // no row read since the counts were
};

/// Reads `folder`'s regional average file.
RegionalAverage readRunAverage(const std::string& folder);

}  // namespace gridharvest::companion
