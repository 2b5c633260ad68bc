#include "textio/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "textio/format.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

constexpr std::size_t FILE_BUFFER = std::size_t{1} << 20;
constexpr std::size_t CONSOLE_BUFFER = std::size_t{1} << 14;
// A console that is not a terminal holds this much before writing: a pipe's usual capacity,
// so that one write fills it.
constexpr std::size_t HELD_CONSOLE_BUFFER = std::size_t{1} << 16;

// A file's buffer and a memory sink start at this size and grow as they fill: a small file or
// text costs a small buffer, allocated and freed for it alone.
constexpr std::size_t FIRST_BUFFER = std::size_t{16} << 10;

// The size at which a buffer is written out instead of grown.
std::size_t bufferSize(int descriptor, bool flushEachRecord) {
  if (flushEachRecord) return CONSOLE_BUFFER;
  return descriptor == STDOUT_FILENO ? HELD_CONSOLE_BUFFER : FILE_BUFFER;
}

}  // namespace

TextOutput::TextOutput(int descriptor, std::string name, bool flushEachRecord)
    : descriptor_(descriptor),
      flushEachRecord_(flushEachRecord),
      name_(std::move(name)),
      fullSize_(bufferSize(descriptor, flushEachRecord)),
      capacity_(descriptor == STDOUT_FILENO ? fullSize_ : FIRST_BUFFER) {
  buffer_.reset(new char[capacity_]);
}

// A person watching a terminal sees each record as soon as it is complete; a pipe or a file
// gets the records in large writes, flushed wherever the run waits or hands over (see flush()).
TextOutput TextOutput::console() {
  return TextOutput(STDOUT_FILENO, "", isatty(STDOUT_FILENO) == 1);
}

TextOutput TextOutput::memory() {
  TextOutput output(-1, "", false);
  output.isMemory_ = true;
  return output;
}

TextOutput TextOutput::openFile(std::string_view name, std::string_view reportedAs) {
  const std::string path(name);
  std::string reported(reportedAs.empty() ? name : reportedAs);
  // No O_TRUNC: a file that is opened but never written keeps its content.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) raiseOpenError(errno, reported);
  TextOutput output(descriptor, std::move(reported), false);
  output.cutPending_ = true;
  return output;
}

TextOutput::TextOutput(TextOutput&& other) noexcept { takeOver(other); }

TextOutput& TextOutput::operator=(TextOutput&& other) {
  if (this != &other) {
    // What this one holds goes out first: its buffer is written and its file closed.
    finish();
    takeOver(other);
  }
  return *this;
}

void TextOutput::takeOver(TextOutput& other) noexcept {
  descriptor_ = std::exchange(other.descriptor_, -1);
  isMemory_ = other.isMemory_;
  flushEachRecord_ = other.flushEachRecord_;
  cutPending_ = other.cutPending_;
  name_ = std::move(other.name_);
  buffer_ = std::move(other.buffer_);
  fullSize_ = other.fullSize_;
  capacity_ = std::exchange(other.capacity_, 0);
  used_ = std::exchange(other.used_, 0);
}

void TextOutput::finish() {
  if (descriptor_ == STDOUT_FILENO) {
    flush();
  } else if (descriptor_ >= 0) {
    close();
  }
}

TextOutput::~TextOutput() {
  try {
    finish();
  } catch (const RunEnd&) {
    // The run is already ending; what could not be written is lost with it.
  }
  if (descriptor_ > STDERR_FILENO) ::close(descriptor_);
}

int writeAll(int descriptor, std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      // A signal that arrived before anything was written; the write is simply made again.
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

void TextOutput::writeOut(const char* data, std::size_t size) {
  if (descriptor_ < 0 || size == 0) return;
  if (cutPending_) {
    // The first write of the run cuts the file, so that it ends after the data written now. An
    // empty file is left as it is: cutting it changes nothing, and some file systems take a cut
    // to nothing as a file being replaced and write all of it out when it is closed.
    cutPending_ = false;
    struct stat status;
    if (fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        ftruncate(descriptor_, 0) != 0) {
      raiseSystemError(errno, Operation::Write, name_);
    }
  }
  const int error = writeAll(descriptor_, std::string_view(data, size));
  if (error != 0) raiseSystemError(error, Operation::Write, name_);
}

void TextOutput::flush() {
  if (isMemory_) return;  // a memory sink keeps everything in its buffer
  std::size_t size = std::exchange(used_, 0);
  writeOut(buffer_.get(), size);
}

char* TextOutput::reserve(std::size_t count) {
  if (used_ + count > capacity_) {
    if (isMemory_ || used_ + count <= fullSize_) {
      // Grown, not flushed: a memory sink keeps what is written in one piece for captured(), a
      // file's buffer grows to its full size before it is first written out.
      std::size_t grownSize = std::max(used_ + count, capacity_ * 2);
      if (!isMemory_) grownSize = std::min(grownSize, fullSize_);
      std::unique_ptr<char[]> grown(new char[grownSize]);
      std::memcpy(grown.get(), buffer_.get(), used_);
      buffer_ = std::move(grown);
      capacity_ = grownSize;
    } else {
      flush();
      if (count > capacity_) {
        capacity_ = std::max(count, capacity_ * 2);
        buffer_.reset(new char[capacity_]);
      }
    }
  }
  return buffer_.get() + used_;
}

void TextOutput::commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

TextOutput& TextOutput::text(std::string_view literal) {
  // A text as large as the buffer goes out as it is, with what the buffer holds before it: in
  // order, and without a copy through the buffer.
  if (!isMemory_ && !flushEachRecord_ && literal.size() >= fullSize_ / 2 &&
      used_ + literal.size() > capacity_) {
    flush();
    writeOut(literal.data(), literal.size());
    return *this;
  }
  char* out = reserve(literal.size());
  std::memcpy(out, literal.data(), literal.size());
  commit(out + literal.size());
  return *this;
}

TextOutput& TextOutput::skip(int count) {
  if (count <= 0) return *this;
  auto size = static_cast<std::size_t>(count);
  char* out = reserve(size);
  std::memset(out, ' ', size);
  commit(out + size);
  return *this;
}

TextOutput& TextOutput::integer(int32_t value, int width) {
  char* out = reserve(static_cast<std::size_t>(std::max(width, 0)));
  commit(out + formatFixedInteger(out, value, width));
  return *this;
}

TextOutput& TextOutput::real(float value, int width, int decimals) {
  char* out = reserve(static_cast<std::size_t>(std::max(width, 0)));
  commit(out + formatFixedReal(out, value, width, decimals));
  return *this;
}

TextOutput& TextOutput::textField(std::string_view value, int width) {
  auto columns = static_cast<std::size_t>(std::max(width, 0));
  if (value.size() >= columns) return text(value.substr(0, columns));
  return skip(static_cast<int>(columns - value.size())).text(value);
}

TextOutput& TextOutput::newRecord() {
  char* out = reserve(1);
  *out = '\n';
  commit(out + 1);
  if (flushEachRecord_) flush();
  return *this;
}

void TextOutput::promptEnd() { flush(); }

void TextOutput::close() {
  if (descriptor_ < 0) return;
  flush();
  int descriptor = std::exchange(descriptor_, -1);
  if (::close(descriptor) != 0) raiseSystemError(errno, Operation::Close, name_);
}

bool TextOutput::isOpen() const { return descriptor_ >= 0 || isMemory_; }

std::string_view TextOutput::captured() const {
  return isMemory_ ? std::string_view(buffer_.get(), used_) : std::string_view();
}

void TextOutput::clear() {
  if (isMemory_) used_ = 0;
}

ListRecord::ListRecord(TextOutput& output) : output_(output) { output_.skip(1); }

ListRecord& ListRecord::integer(int32_t value) {
  char* out = output_.reserve(2 + INTEGER_MAX);
  char* cursor = out;
  if (value >= 0) *cursor++ = ' ';
  *cursor++ = ' ';
  cursor += formatDigits(cursor, value);
  output_.commit(cursor);
  afterNumber_ = true;
  return *this;
}

ListRecord& ListRecord::real(float value) {
  output_.commit(formatListItem(output_.reserve(LIST_ITEM_MAX), value));
  afterNumber_ = true;
  return *this;
}

ListRecord& ListRecord::reals(std::span<const float> values) {
  if (values.empty()) return *this;
  // Room for the whole run at once: no check of the buffer per value.
  output_.commit(formatListItems(output_.reserve(values.size() * LIST_ITEM_MAX), values));
  afterNumber_ = true;
  return *this;
}

ListRecord& ListRecord::text(std::string_view value) {
  if (afterNumber_) output_.skip(1);
  output_.text(value);
  afterNumber_ = false;
  return *this;
}

void ListRecord::end() { output_.newRecord(); }

}  // namespace gridharvest
