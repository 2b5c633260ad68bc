/// The dialogue's answers for a scripted run: the text that, typed into gridharvest (or fed to
/// its standard input), drives it to the files the settings ask for. Knows the order and the
/// form of the dialogue's questions; reads no file.
#pragma once

#include <string>
#include <string_view>

#include "extract/settings.h"

namespace gridharvest::extract {

/// The names the dialogue is to open the inputs under (each at most 45 characters).
struct AnswerNames {
  std::string grid;
  std::string reconstruction;
  std::string sites;
};

/// The answers, one a line. `pauseLines` empty lines stand before the export answer: the
/// conversion to anomalies pauses once for each cell with a single value in the period, and
/// the export answer, a list-style read, passes over the empty lines left.
std::string dialogueAnswers(const ExtractSettings& settings, const AnswerNames& names,
                            int pauseLines);

/// `name` as a delimited text answer: in apostrophes, each apostrophe doubled, so that blanks,
/// commas and slashes belong to the name.
std::string textAnswer(std::string_view name);

}  // namespace gridharvest::extract
