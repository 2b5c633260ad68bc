/// Progress of a long import on the error stream, shown only when that stream is a terminal and
/// only once the work has taken more than a moment: one line rewritten in place ("reading
/// values  45%"), cleared when the work is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace gridharvest::atlasimport {

/// One phase of the work, counted in steps.
class Progress {
 public:
  Progress(std::string phase, int64_t total);
  ~Progress();  // clears the line if one was shown
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// `done` of the total steps are done.
  void update(int64_t done);

 private:
  void show(int percent);

  std::string phase_;
  int64_t total_;
  bool enabled_;
  bool shown_ = false;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace gridharvest::atlasimport
