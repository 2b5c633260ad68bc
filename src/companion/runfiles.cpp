#include "companion/runfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "companion/companion.h"
#include "platform/mapping.h"
#include "platform/threads.h"
#include "textio/format.h"
#include "textio/report.h"

namespace gridharvest::companion {

namespace {

[[noreturn]] void refuseChanged(const std::string& path) {
  refuse(quoted(path) + " changed while it was read");
}

std::string tableFaultText(const TableFault& fault) {
  switch (fault.kind) {
    case TableFault::Kind::NegativeRows:
      return "line 1: a row count of " + integerText(fault.count) + ", below 0";
    case TableFault::Kind::TooFewColumns:
      return "line 2: a column count of " + integerText(fault.count) +
             ", below the 2 of the coordinates";
    case TableFault::Kind::TooFewItems:
      return "line " + integerText(fault.line) + ": " + counted(fault.count, "item") +
             " where its record has " + integerText(fault.expected) +
             " (lines 1 and 2 count the rows and columns)";
    case TableFault::Kind::TooManyItems:
      return "line " + integerText(fault.line) + ": more items than the " +
             integerText(fault.expected) + " of its record (line 2 counts the columns)";
    case TableFault::Kind::RowPastTheCount:
      return "line " + integerText(fault.line) + ": a row past the " + integerText(fault.count) +
             " its line 1 announces";
  }
  return "damaged";
}

// Reads with `read`, turning a report of the text rules or a fault of the table into a refusal
// that names the line; `unreadable` says what is wrong with an unreadable line of the given
// number. A file that changed under the reading is refused as changed, whatever else was
// found: the fault may be the change's.
template <typename Read, typename Describe>
auto readNamingTheLine(RunFile& file, Read read, Describe unreadable) {
  TextInput& input = file.input();
  const std::string& path = file.path();
  try {
    return read();
  } catch (const RunEnd& end) {
    file.refuseIfChanged();
    if (end.kind == ReportKind::SystemError) throw;
    const int64_t line = input.lineNumber();
    if (end.kind == ReportKind::PastEndOfFile) {
      refuse(quoted(path) + " ends early, after " + counted(line, "line") +
             ": it is not the whole file a run writes");
    }
    refuse(quoted(path) + " line " + integerText(line) + ": " + unreadable(line));
  } catch (const TableFault& fault) {
    file.refuseIfChanged();
    refuse(quoted(path) + " " + tableFaultText(fault));
  }
}

std::string tableFault(int64_t line) {
  return line <= 2 ? "columns 9 to 15 hold no count" : "an item that is not a number";
}

std::string averageFault(int64_t line) {
  return line <= 1 ? "the mean position is not two numbers"
                   : "not a year line (a year in 5 columns, a TAB, a mean in 10 columns)";
}

std::string kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Opens `path` without waiting for a writer (a FIFO's open would), refusing anything but a
// regular file.
int openRegular(const std::string& path) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) refuse("cannot open " + quoted(path) + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    refuse("cannot read " + quoted(path) + ": " + std::strerror(error));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    refuse("cannot read " + quoted(path) + ": it is " + kindOfFile(status.st_mode) +
           ", not a file a run writes");
  }
  // Reads of a regular file never wait; the flag goes for the reads to be plain.
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

void refuseTooLarge(const std::string& path, ExtractTableRefusal refusal) {
  refuse(quoted(path) + " holds more than " + integerText(TABLE_CAPACITY) + " " +
         std::string(refusedCount(refusal)) + ", more than a run writes");
}

// A table cut short holds fewer rows than its first line announces; what it lacks would go
// missing from every result made of it without a word.
void refuseCutShort(const std::string& path, int64_t lines, int32_t rows, int32_t announced) {
  refuse(quoted(path) + " ends early, after " + counted(lines, "line") + ": " +
         counted(rows, "row") + " of the " + integerText(announced) + " its line 1 announces");
}

// A number of the message of a fault, as the files print it.
std::string numberText(double value, int decimals) {
  char text[FREE_REAL_MAX];
  const int length = formatReal(text, static_cast<float>(value), decimals);
  return std::string(text, static_cast<std::size_t>(length));
}

// The hook that holds a reading of the table where a test cuts the file under it: when
// GRIDHARVEST_TABLE_HOLD names a FIFO, the reading of the first batch of rows, its lines cut
// and mapped but not yet read, waits for a writer to open the FIFO and close it again.
ExtractTableRows::CutHook tableHold() {
  const char* fifo = std::getenv("GRIDHARVEST_TABLE_HOLD");
  if (fifo == nullptr || *fifo == '\0') return {};
  return [path = std::string(fifo)](int32_t batch) {
    if (batch != 0) return;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    char ignored[64];
    while (::read(descriptor, ignored, sizeof ignored) > 0) {
    }
    ::close(descriptor);
  };
}

}  // namespace

std::string runFilePath(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  return folder + (folder.ends_with('/') ? "" : "/") + std::string(name);
}

RunFile::RunFile(std::string path) : path_(std::move(path)), input_(TextInput::fromText("")) {
  const int descriptor = openRegular(path_);
  descriptor_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  struct stat status {};
  if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    refuse("cannot read " + quoted(path_) + ": " + std::strerror(error));
  }
  size_ = status.st_size;
  modified_ = status.st_mtim;
  cutsAtOpen_ = fileMappingCuts();
  input_ = TextInput::ofDescriptor(descriptor, path_);
  // The writers end every line with a line feed: a last line without one was cut.
  char last = '\n';
  if (size_ > 0 && ::pread(descriptor_, &last, 1, size_ - 1) == 1 && last != '\n') {
    ::close(std::exchange(descriptor_, -1));  // no destructor runs for a refused construction
    refuse(quoted(path_) +
           " ends inside its last line, which has no line feed: the file was cut short");
  }
}

RunFile::RunFile(RunFile&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      size_(other.size_),
      modified_(other.modified_),
      cutsAtOpen_(other.cutsAtOpen_),
      input_(std::move(other.input_)) {}

RunFile::~RunFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool RunFile::changed() const {
  struct stat status {};
  if (fileMappingCuts() != cutsAtOpen_) return true;
  if (::fstat(descriptor_, &status) != 0) return true;
  return status.st_size != size_ || status.st_mtim.tv_sec != modified_.tv_sec ||
         status.st_mtim.tv_nsec != modified_.tv_nsec;
}

void RunFile::refuseIfChanged() const {
  if (changed()) refuseChanged(path_);
}

RunTable::RunTable(const std::string& folder)
    : path_(runFilePath(folder, EXTRACT_TABLE_NAME)), table_(storage_.table()) {
  RunFile file(path_);
  TextInput& input = file.input();
  const ExtractTableRefusal refusal = readNamingTheLine(
      file, [&] { return readExtractTable(input, table_, 0, TableRules::AsWritten, tableHold()); },
      tableFault);
  file.refuseIfChanged();
  if (refusal != ExtractTableRefusal::None) refuseTooLarge(path_, refusal);
  if (table_.rowCount < table_.announcedRows) {
    refuseCutShort(path_, input.lineNumber(), table_.rowCount, table_.announcedRows);
  }
}

RunTableRows::RunTableRows(const std::string& folder)
    : file_(runFilePath(folder, EXTRACT_TABLE_NAME)) {
  readNamingTheLine(
      file_, [&] { rows_.emplace(file_.input(), NullItems::Zero, TableRules::AsWritten); },
      tableFault);
  if (rows_->refusal() != ExtractTableRefusal::None) refuseTooLarge(path(), rows_->refusal());
}

void RunTableRows::read(int32_t batchRows, int threads, const ExtractTableRows::BatchStep& make,
                        const ExtractTableRows::BatchStep& deliver, SameRunCheck* sameRun) {
  TextInput& input = file_.input();
  if (!fresh_) {
    // Read again from the start: the counts and years once more, which must not have changed.
    file_.refuseIfChanged();
    input.rewind();
    rows_.reset();
    readNamingTheLine(
        file_, [&] { rows_.emplace(input, NullItems::Zero, TableRules::AsWritten); }, tableFault);
  }
  fresh_ = false;
  rows_->setCutHook(tableHold());
  if (threads <= 0) threads = threadCount();
  readNamingTheLine(
      file_,
      [&] {
        if (!sameRun) return rows_->read(batchRows, threads, make, deliver);
        readCheckingSameRun(*rows_, batchRows, threads, make, deliver, *sameRun);
      },
      tableFault);
  file_.refuseIfChanged();
  if (rows_->refusal() != ExtractTableRefusal::None) refuseTooLarge(path(), rows_->refusal());
  if (rows_->rowCount() < rows_->announcedRows()) {
    refuseCutShort(path(), input.lineNumber(), rows_->rowCount(), rows_->announcedRows());
  }
}

RegionalAverage readRunAverage(const std::string& folder) {
  RunFile file(runFilePath(folder, REGIONAL_AVERAGE_NAME));
  RegionalAverage average = readNamingTheLine(
      file, [&] { return readRegionalAverage(file.input()); }, averageFault);
  file.refuseIfChanged();
  return average;
}

RegionalAverage readRunAverageOf(const RunTable& table, const std::string& folder) {
  RegionalAverage average = readRunAverage(folder);
  const ExtractTable& rows = table.table();
  SameRunCheck check(
      average,
      std::span<const int32_t>(rows.years, static_cast<std::size_t>(std::max(rows.yearCount, 0))));
  check.addTable(rows, 0);
  refuseUnlessSameRun(check, table.path(), runFilePath(folder, REGIONAL_AVERAGE_NAME));
  return average;
}

void refuseUnlessSameRun(const SameRunCheck& check, const std::string& tablePath,
                         const std::string& averagePath) {
  const std::optional<SameRunFault> fault = check.fault();
  if (!fault) return;
  std::string why;
  switch (fault->kind) {
    case SameRunFault::Kind::YearCount:
      why = "the table has " + counted(static_cast<int64_t>(fault->table), "year") +
            ", the average " + counted(static_cast<int64_t>(fault->average), "year");
      break;
    case SameRunFault::Kind::Year:
      why = "year " + integerText(fault->position) + " is " +
            integerText(static_cast<int64_t>(fault->table)) + " in the table, " +
            integerText(static_cast<int64_t>(fault->average)) + " in the average (line " +
            integerText(fault->position + 1) + ")";
      break;
    case SameRunFault::Kind::Position:
      why = "the average's mean position (" + numberText(fault->average, 4) + ", " +
            numberText(fault->averageOther, 4) + ", line 1) is not that of the table's " +
            counted(fault->cells, "cell") + " (" + numberText(fault->table, 4) + ", " +
            numberText(fault->tableOther, 4) + ")";
      break;
    case SameRunFault::Kind::Mean:
      why = "the average's mean of " + integerText(fault->year) + " (line " +
            integerText(fault->position + 1) + ") is " + numberText(fault->average, 4) +
            ", the mean of the table's " + counted(fault->cells, "value") + " " +
            numberText(fault->table, 4);
      break;
  }
  refuse(quoted(tablePath) + " and " + quoted(averagePath) + " are not of the same run: " + why);
}

}  // namespace gridharvest::companion
