/*
 * Draws a percentage that overwrites itself on the error stream, only on a terminal and after a
 * quiet start: update decides whether to draw, show draws, and the destructor wipes what was
 * drawn.
 */
#include "import/progress.h"

#include <unistd.h>

#include <utility>

#include "textio/format.h"

namespace gridharvest::atlasimport {

namespace {

// Work that ends sooner shows no progress at all.
constexpr std::chrono::milliseconds QUIET_START{700};

void writeError(const std::string& text) {
  ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

}  // namespace

Progress::Progress(std::string phase, int64_t total)
    : phase_(std::move(phase)),
      total_(total),
      enabled_(::isatty(STDERR_FILENO) == 1 && total > 0),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (!shown_) return;
  // The line takes 25 columns plus the phase; the 30 plus the phase blanked here cover it.
  std::string blank(phase_.size() + 32, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  writeError(blank);
}

void Progress::update(int64_t done) {
  if (!enabled_) return;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  if (!shown_ && std::chrono::steady_clock::now() - start_ < QUIET_START) return;
  // Set only past the quiet start, so a percentage held back can still appear.
  lastPercent_ = percent;
  show(percent);
}

void Progress::show(int percent) {
  shown_ = true;
  char field[INTEGER_MAX];
  const int length = formatFixedInteger(field, percent, 3);
  std::string line = "\rgridharvest-import: ";
  line.append(phase_).append(" ").append(field, static_cast<std::size_t>(length)).append("%");
  writeError(line);
}

}  // namespace gridharvest::atlasimport
