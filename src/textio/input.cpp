#include "textio/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/threads.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

// Files are read in blocks of this size; the buffer doubles when one line needs more, up to room
// for a line of MAX_LINE_LENGTH and its line feed. A smaller regular file gets a buffer of its
// own size and a byte more (so that one read takes it whole and the next finds its end), but
// at least SMALL_FILE_BLOCK: most input files are a few kilobytes, and setting up a large buffer
// costs more than reading them.
constexpr std::size_t FILE_BLOCK = std::size_t{1} << 20;
constexpr std::size_t SMALL_FILE_BLOCK = std::size_t{1} << 12;
// The console rarely delivers more than a line or two per read.
constexpr std::size_t CONSOLE_BLOCK = std::size_t{1} << 16;
constexpr int TAB_STOP = 8;
// A run is read by several threads at once in pieces of at least this size: a thread costs
// about as much to start as copying a few hundred kilobytes.
constexpr std::size_t MINIMUM_READ_PIECE = std::size_t{1} << 20;
// Buffers of this size or more are mapped on large pages: a run of records fills megabytes at
// once, and on small pages each fresh page of the buffer costs a fault of its own on the first
// read into it.
constexpr std::size_t LARGE_BUFFER = LARGE_PAGE_BYTES;

}  // namespace

TextInput::Buffer TextInput::allocateBuffer(std::size_t bytes) {
  Buffer buffer;
  if (bytes >= LARGE_BUFFER) {
    buffer.mapped = ZeroedMapping(bytes, PageSize::Large);
  } else {
    buffer.heap = std::make_unique_for_overwrite<char[]>(bytes);
  }
  return buffer;
}

TextInput::TextInput(int descriptor, std::string name, std::size_t capacity)
    : descriptor_(descriptor),
      name_(std::move(name)),
      buffer_(allocateBuffer(capacity)),
      capacity_(capacity) {}

TextInput TextInput::console() { return TextInput(STDIN_FILENO, "", CONSOLE_BLOCK); }

TextInput TextInput::openFile(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string path(name);
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) raiseOpenError(errno, path);
  return ofDescriptor(descriptor, std::move(path));
}

TextInput TextInput::ofDescriptor(int descriptor, std::string path) {
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::size_t capacity = FILE_BLOCK;
  std::size_t size = UNKNOWN_SIZE;
  struct stat status;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0) {
    size = static_cast<std::size_t>(status.st_size);
    if (size < FILE_BLOCK) capacity = std::max(size + 1, SMALL_FILE_BLOCK);
  }
  TextInput input(descriptor, std::move(path), capacity);
  input.ownsDescriptor_ = true;
  input.fileSize_ = size;
  return input;
}

TextInput TextInput::fromText(std::string_view text, std::string_view name) {
  // The whole text is one block that was read to its end.
  TextInput input(-1, std::string(name), text.size());
  // An empty view may have no storage at all, and memcpy must not be given a null source.
  if (!text.empty()) std::memcpy(input.buffer_.get(), text.data(), text.size());
  input.end_ = text.size();
  input.atEnd_ = true;
  return input;
}

TextInput::TextInput(TextInput&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      ownsDescriptor_(std::exchange(other.ownsDescriptor_, false)),
      name_(std::move(other.name_)),
      buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      fileSize_(std::exchange(other.fileSize_, UNKNOWN_SIZE)),
      begin_(std::exchange(other.begin_, 0)),
      scanned_(std::exchange(other.scanned_, 0)),
      end_(std::exchange(other.end_, 0)),
      atEnd_(std::exchange(other.atEnd_, true)),
      lineNumber_(std::exchange(other.lineNumber_, 0)),
      rest_(std::move(other.rest_)),
      restOrigin_(std::exchange(other.restOrigin_, 0)),
      expanded_(std::move(other.expanded_)),
      pendingFailure_(std::exchange(other.pendingFailure_, nullptr)) {}

TextInput& TextInput::operator=(TextInput&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = std::exchange(other.descriptor_, -1);
    ownsDescriptor_ = std::exchange(other.ownsDescriptor_, false);
    name_ = std::move(other.name_);
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    fileSize_ = std::exchange(other.fileSize_, UNKNOWN_SIZE);
    begin_ = std::exchange(other.begin_, 0);
    scanned_ = std::exchange(other.scanned_, 0);
    end_ = std::exchange(other.end_, 0);
    atEnd_ = std::exchange(other.atEnd_, true);
    lineNumber_ = std::exchange(other.lineNumber_, 0);
    rest_ = std::move(other.rest_);
    restOrigin_ = std::exchange(other.restOrigin_, 0);
    expanded_ = std::move(other.expanded_);
    pendingFailure_ = std::exchange(other.pendingFailure_, nullptr);
  }
  return *this;
}

TextInput::~TextInput() { release(); }

void TextInput::release() noexcept {
  if (ownsDescriptor_ && descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  ownsDescriptor_ = false;
}

bool TextInput::nextLine(std::string_view& line) {
  for (;;) {
    const char* data = buffer_.get();
    if (scanned_ < end_) {
      // The line began at begin_; only what came after scanned_ is yet to be looked at.
      LineSplitter unscanned(std::string_view(data + scanned_, end_ - scanned_));
      std::string_view ended;
      if (unscanned.nextEnded(ended)) {
        const std::size_t stop = scanned_ + ended.size();
        line = normaliseLine(std::string_view(data + begin_, stop - begin_), expanded_);
        begin_ = scanned_ = stop + 1;
        ++lineNumber_;
        return true;
      }
      scanned_ = end_;
    }
    if (!fill()) break;
  }
  if (begin_ == end_) return false;
  // The last line has no line feed.
  line = normaliseLine(std::string_view(buffer_.get() + begin_, end_ - begin_), expanded_);
  begin_ = scanned_ = end_;
  ++lineNumber_;
  return true;
}

bool TextInput::nextLines(std::string_view& text, std::size_t bytes, int readers) {
  if (pendingFailure_) std::rethrow_exception(std::exchange(pendingFailure_, nullptr));
  bytes = std::max<std::size_t>(bytes, 1);
  // Room for the whole run and the start of the line after it, in one buffer; a regular file
  // smaller than that needs no more room than the file and a byte.
  std::size_t wanted = bytes + FILE_BLOCK;
  if (fileSize_ != UNKNOWN_SIZE)
    wanted = std::min(wanted, std::max(fileSize_ + 1, SMALL_FILE_BLOCK));
  if (descriptor_ >= 0 && capacity_ < wanted) {
    const std::size_t grown = wanted;
    Buffer larger = allocateBuffer(grown);
    std::memcpy(larger.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= std::min(scanned_, begin_);
    begin_ = 0;
    buffer_ = std::move(larger);
    capacity_ = grown;
  }
  // Whole lines from the start of the unread part up to its last line feed.
  auto takeWholeLines = [&] {
    const std::string_view unread(buffer_.get() + begin_, end_ - begin_);
    const std::size_t feed = unread.rfind('\n');
    if (feed == std::string_view::npos) return false;
    text = unread.substr(0, feed + 1);
    begin_ = scanned_ = begin_ + feed + 1;
    return true;
  };
  for (;;) {
    if (atEnd_ || descriptor_ < 0) {
      if (begin_ == end_) return false;
      // Everything left is lines, the last one perhaps without a line feed.
      text = std::string_view(buffer_.get() + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      return true;
    }
    if (end_ - begin_ >= bytes && takeWholeLines()) return true;
    try {
      fill(readers);
    } catch (...) {
      if (!takeWholeLines()) throw;
      pendingFailure_ = std::current_exception();
      return true;
    }
  }
}

bool TextInput::fill(int readers) {
  if (atEnd_ || descriptor_ < 0) return false;
  // Keep the unread start of a line at the front and make room after it.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    // The buffer holds nothing but the start of one line, and it has no room left.
    if (capacity_ > MAX_LINE_LENGTH) {
      raiseReport(isConsole() ? ReportKind::UnreadableConsole : ReportKind::UnreadableRecord,
                  Operation::Read, name_);
    }
    const std::size_t grown = std::min(capacity_ * 2, MAX_LINE_LENGTH + 1);
    Buffer larger = allocateBuffer(grown);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = grown;
  }
  if (readers > 1 && readInPieces(readers)) return !atEnd_;
  // One read: the console returns what has been typed so far, which is at least a line.
  ssize_t count;
  do {
    count = ::read(descriptor_, buffer_.get() + end_, capacity_ - end_);
  } while (count < 0 && errno == EINTR);
  if (count < 0) raiseSystemError(errno, Operation::Read, name_);
  if (count == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(count);
  return true;
}

bool TextInput::readInPieces(int readers) {
  if (fileSize_ == UNKNOWN_SIZE) return false;
  const off_t at = ::lseek(descriptor_, 0, SEEK_CUR);
  if (at < 0) return false;
  // What the file held when it was opened, as far as the buffer has room; a file that grew
  // since then has its new end read by the plain way, which also finds its end.
  const auto position = static_cast<std::size_t>(at);
  const std::size_t wanted =
      std::min(capacity_ - end_, fileSize_ > position ? fileSize_ - position : 0);
  const std::size_t pieceCount =
      std::min(static_cast<std::size_t>(readers), wanted / MINIMUM_READ_PIECE);
  if (pieceCount < 2) return false;

  struct Piece {
    std::size_t begin = 0;
    std::size_t size = 0;
    std::size_t read = 0;
    int error = 0;
  };
  std::vector<Piece> pieces(pieceCount);
  for (std::size_t k = 0; k < pieceCount; ++k) {
    pieces[k].begin = wanted / pieceCount * k;
    pieces[k].size =
        (k + 1 == pieceCount ? wanted : wanted / pieceCount * (k + 1)) - pieces[k].begin;
  }
  char* const into = buffer_.get() + end_;
  auto readPiece = [&](Piece& piece) {
    while (piece.read < piece.size) {
      const std::size_t offset = piece.begin + piece.read;
      const ssize_t count = ::pread(descriptor_, into + offset, piece.size - piece.read,
                                    static_cast<off_t>(position + offset));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) piece.error = errno;
      if (count <= 0) break;  // a failure, or a file that shrank since it was opened
      piece.read += static_cast<std::size_t>(count);
    }
  };
  runInParts(pieceCount, static_cast<int>(pieceCount), 1,
             [&](std::size_t, std::size_t begin, std::size_t end) {
               for (std::size_t k = begin; k < end; ++k) readPiece(pieces[k]);
             });
  // The pieces count up to the first that came short, as one read after another would have
  // found the file; its failure, if any, is reported after the bytes before it.
  std::size_t count = 0;
  int error = 0;
  for (const Piece& piece : pieces) {
    count += piece.read;
    if (piece.read < piece.size) {
      error = piece.error;
      break;
    }
  }
  if (::lseek(descriptor_, static_cast<off_t>(position + count), SEEK_SET) < 0) {
    raiseSystemError(errno, Operation::Read, name_);
  }
  end_ += count;
  if (error != 0) raiseSystemError(error, Operation::Read, name_);
  if (count == 0) atEnd_ = true;
  return true;
}

void TextInput::rewind() {
  if (descriptor_ >= 0) {
    if (::lseek(descriptor_, 0, SEEK_SET) < 0) raiseSystemError(errno, Operation::Read, name_);
    end_ = 0;
    atEnd_ = false;
  }
  // Text in memory stays in the buffer whole.
  begin_ = scanned_ = 0;
  lineNumber_ = 0;
  rest_ = FileMapping();
}

bool TextInput::restInPlace(std::string_view& rest) {
  if (descriptor_ < 0) {
    // A text, or a closed file whose rest is nothing.
    rest = std::string_view(buffer_.get() + begin_, end_ - begin_);
    restOrigin_ = begin_;
    return true;
  }
  struct stat status;
  if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const off_t at = ::lseek(descriptor_, 0, SEEK_CUR);
  if (at < 0) return false;
  // The buffer holds the bytes up to the file's position from its unread start on.
  const std::size_t origin = static_cast<std::size_t>(at) - (end_ - begin_);
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  FileMapping mapping(descriptor_, origin, size > origin ? size - origin : 0);
  if (!mapping.valid()) return false;
  rest_ = std::move(mapping);
  restOrigin_ = origin;
  rest = std::string_view(rest_.data(), rest_.size());
  return true;
}

bool TextInput::populateRest(std::size_t begin, std::size_t end) const {
  return rest_.populate(begin, end);
}

void TextInput::releaseRest(std::size_t end) const { rest_.release(end); }

void TextInput::resumeAt(std::size_t offset, int64_t lines) {
  pendingFailure_ = nullptr;
  lineNumber_ = lines;
  if (descriptor_ < 0) {
    begin_ = scanned_ = std::min(restOrigin_ + offset, end_);
    return;
  }
  if (::lseek(descriptor_, static_cast<off_t>(restOrigin_ + offset), SEEK_SET) < 0) {
    raiseSystemError(errno, Operation::Read, name_);
  }
  begin_ = scanned_ = end_ = 0;
  atEnd_ = false;
}

void TextInput::close() {
  const int descriptor = descriptor_;
  const bool owned = ownsDescriptor_;
  descriptor_ = -1;
  ownsDescriptor_ = false;
  begin_ = scanned_ = end_ = 0;
  atEnd_ = true;
  rest_ = FileMapping();
  if (owned && descriptor >= 0 && ::close(descriptor) < 0 && errno != EINTR) {
    raiseSystemError(errno, Operation::Close, name_);
  }
}

std::string_view normaliseLine(std::string_view line, std::string& scratch) {
  if (std::memchr(line.data(), '\t', line.size()) == nullptr &&
      std::memchr(line.data(), '\r', line.size()) == nullptr) {
    return line;
  }
  scratch.clear();
  for (const char c : line) {
    if (c == '\r') continue;
    if (c == '\t') {
      // Blanks up to the next stop: columns 1 to 8 make up the first tab field.
      scratch.append(static_cast<std::size_t>(TAB_STOP) - scratch.size() % TAB_STOP, ' ');
    } else {
      scratch.push_back(c);
    }
  }
  return scratch;
}

std::vector<std::string_view> cutAtLines(std::string_view text, int parts,
                                         std::size_t minimumBytes) {
  std::vector<std::string_view> cut;
  std::size_t count = parts > 1 ? static_cast<std::size_t>(parts) : 1;
  if (minimumBytes > 0)
    count = std::max<std::size_t>(1, std::min(count, text.size() / minimumBytes));
  std::size_t begin = 0;
  for (std::size_t part = 1; part <= count && begin < text.size(); ++part) {
    std::size_t end = text.size();
    if (part < count) {
      // The part ends with the line feed at or after its share of the text.
      const std::size_t share = std::max(begin, text.size() / count * part);
      const std::size_t feed = text.find('\n', share);
      end = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    cut.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return cut;
}

}  // namespace gridharvest
