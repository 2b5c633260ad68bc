/// The frame files of the animation export and their list "Gridharvest.lst": a frame is a point
/// table for a GMT map (a header line, then longitude, latitude, value and, on request, a symbol
/// size per row, TAB apart), named for its year; the list names each frame written, one a line.
/// Read by the GMT scripts. Which frames are made, and the symbol sizes, are the export's.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "tables/tables.h"
#include "textio/output.h"

namespace gridharvest {

inline constexpr std::string_view FRAME_LIST_NAME = "Gridharvest.lst";

/// The line a frame opens with.
enum class FrameHeader {
  None,              // no header line
  Values,            // #Lon, Lat, PDSI
  ValuesAndWeights,  // #Lon, Lat, PDSI, Weight: the rows have a symbol size
};

/// Builds the frame file name of `year` in `nameField`: the year's digits (with a minus sign
/// when negative) and ".xyz", blanks after it.
void frameFileName(int32_t year, NameText& nameField);

/// Writes the frame list's line of the frame named in `name`: the whole name field.
void writeFrameListLine(TextOutput& list, const NameText& name);

/// The rows of a set of frames, each row's line rendered once but for its value, which is what
/// changes from frame to frame.
class FrameRows {
 public:
  /// Row r at longitudes[r - 1] and latitudes[r - 1], with the symbol size sizes[r - 1]; no
  /// size column when `sizes` is null.
  FrameRows(int rowCount, const float* longitudes, const float* latitudes, const float* sizes);

  /// Writes one frame to `frame`: the header line, then the line of every row whose value
  /// (row r at values[r - 1]) is not `missingValue`; a NaN differs from it and gets its line.
  void write(TextOutput& frame, FrameHeader header, const float* values, float missingValue) const;

 private:
  int rowCount_;
  int lineLength_;
  std::unique_ptr<char[]> lines_;  // each row's line in a slot of its own
};

/// Writes one frame to `frame` as the export writes a year's frame when symbol sizes are
/// declined: the header line, then the line of every row whose value is not `missingValue`,
/// rows r at values[r - 1], longitudes[r - 1] and latitudes[r - 1]. For a frame made of other
/// values than a year's (a composite), so that the frame scripts draw it unchanged.
void writeValueFrame(TextOutput& frame, const float* values, float missingValue, int rowCount,
                     const float* longitudes, const float* latitudes);

}  // namespace gridharvest
