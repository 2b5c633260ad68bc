/// A gridharvest run's files as the companion programs read them: the extract table and the
/// regional average, read by the program's own readers under the rules their writers follow, in
/// the run's folder. A file that is missing, not a regular file, damaged, cut short or changed
/// while it is read is refused naming the file, the line and what was wrong; so are a table and
/// an average that are not of one run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "runformats/extracttable.h"
#include "runformats/regionalaverage.h"
#include "runformats/samerun.h"

namespace gridharvest::companion {

/// The path of `name` in `folder` ("" or "." is the current folder).
std::string runFilePath(const std::string& folder, std::string_view name);

/// A run file open for reading, and what it was when opened: for a reading to tell that the
/// file changed under it (a run writing into the folder meanwhile).
class RunFile {
 public:
  /// Opens `path`, refusing at once a file that is not a regular file (a FIFO would hold the
  /// opening until a writer came, a device or a folder is no run's file) and a file whose last
  /// line has no line feed: the writers end every line with one, so the file was cut short.
  explicit RunFile(std::string path);
  RunFile(RunFile&& other) noexcept;
  RunFile& operator=(RunFile&&) = delete;
  ~RunFile();

  const std::string& path() const { return path_; }
  TextInput& input() { return input_; }
  /// True when the file is no longer the size or of the modification time it had when opened,
  /// or a mapped read met it cut: what was read may be of two runs.
  bool changed() const;
  /// Refuses the file when it changed.
  void refuseIfChanged() const;

 private:
  std::string path_;
  int descriptor_ = -1;  // a descriptor of its own, to look at the file as it is now
  off_t size_ = 0;
  timespec modified_{};
  unsigned long cutsAtOpen_ = 0;
  TextInput input_;
};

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
  const std::string& path() const { return file_.path(); }

  /// Reads every row (ExtractTableRows::read), reports of the file turned into refusals that
  /// name its line. A table that changed since it was opened is refused as changed. When
  /// `sameRun` is given, every row is added to it, in table order.
  void read(int32_t batchRows, int threads, const ExtractTableRows::BatchStep& make,
            const ExtractTableRows::BatchStep& deliver, SameRunCheck* sameRun = nullptr);

 private:
  RunFile file_;
  std::optional<ExtractTableRows> rows_;
  bool fresh_ = true;  // no row read since the counts were
};

/// Reads `folder`'s regional average file.
RegionalAverage readRunAverage(const std::string& folder);

/// Reads `folder`'s regional average file and refuses it unless it is of the same run as
/// `table` (SameRunCheck): for the companions that take the two together.
RegionalAverage readRunAverageOf(const RunTable& table, const std::string& folder);

/// Refuses `table` (read from `tablePath`) and `average` (from `averagePath`) unless `check`,
/// made of the two, found them of one run, naming what differs.
void refuseUnlessSameRun(const SameRunCheck& check, const std::string& tablePath,
                         const std::string& averagePath);

}  // namespace gridharvest::companion
