/// The settings of one scripted run: every answer of the dialogue as a command-line option of
/// gridharvest-extract, read and checked for itself (the rules between options included), with
/// the help text written from the same options. Knows nothing of the input files' contents.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companion/companion.h"

namespace gridharvest::extract {

/// The program's name, in every message.
inline constexpr std::string_view PROGRAM = "gridharvest-extract";

/// A box of --region: the four bounds as the dialogue reads them (north, south, east, west, the
/// order it asks them in), each with the answer that gives it in the dialogue's field.
struct RegionBounds {
  float north = 0;
  float south = 0;
  float east = 0;
  float west = 0;
  std::array<std::string, 4> answers;  // north, south, east, west, as typed into the fields
  std::string given;                   // W/E/S/N as the command line gave it
};

/// What the command line asks for.
struct ExtractSettings {
  std::string gridFile;
  bool gridLatitudeFirst = false;
  std::string reconstructionFile;
  std::string code;         // NADA, MADA, OWDA or RUDA
  int32_t atlasChoice = 0;  // its answer in the atlas menu, 1 to 4
  int32_t stride = 0;
  std::optional<RegionBounds> region;  // region mode; proximity mode when absent
  std::string siteFile;
  bool sitesLatitudeFirst = false;
  int32_t siteHeaderLines = 0;
  std::optional<companion::YearRange> anomalies;
  std::optional<companion::YearRange> years;
  bool frames = false;
  std::string sizes;  // the map width as typed; empty: no symbol sizes
  bool cellPlots = false;
  bool printAnswers = false;
  std::string folder;  // empty: the current folder
  bool force = false;
  companion::Asked asked = companion::Asked::Work;
};

/// The usage lines and the whole help text.
extern const std::string_view USAGE;
extern const std::string_view HELP;

/// Reads the arguments after the program name; a wrong command line is a usage refusal (exit
/// 2) naming the option.
ExtractSettings readExtractCommandLine(std::span<const char* const> arguments);

/// The answer that puts `value` into a dialogue field of `width` columns with two implied
/// decimals, exactly as typed: the text itself when it holds a point, else the text and a point
/// (45 is 45 degrees, not 0.45). Empty when the text is no plain decimal number or does not
/// fit the field.
std::string fieldAnswer(std::string_view value, int width);

}  // namespace gridharvest::extract
