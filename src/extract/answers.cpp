/*
 * Turns the settings of a run into the text a user would type at the dialogue, gathered in one
 * string. dialogueAnswers walks the questions in their order and, at each choice, adds only the
 * replies that the chosen branch leads to; file names pass through textAnswer first, and addLine
 * ends each reply with a newline. Replies carry no label and are told apart by position alone, so
 * a reply left out or moved would land on another question.
 */
#include "extract/answers.h"

namespace gridharvest::extract {

namespace {

// The answers of the column-order questions and of the two menus.
constexpr char LONGITUDE_FIRST = '1';
constexpr char LATITUDE_FIRST = '2';
constexpr char REGION_MODE = '1';
constexpr char PROXIMITY_MODE = '2';
constexpr char EXPORT_FRAMES = '1';
constexpr char EXPORT_CELL_PLOTS = '2';
constexpr char EXPORT_NOTHING = '3';
constexpr char SIZES_WANTED = '1';
constexpr char SIZES_DECLINED = '2';

void addLine(std::string& text, std::string_view answer) {
  text.append(answer);
  text += '\n';
}

void addLine(std::string& text, char answer) {
  text += answer;
  text += '\n';
}

}  // namespace

std::string textAnswer(std::string_view name) {
  std::string answer = "'";
  for (char c : name) {
    answer += c;
    // The name it's comes out as 'it''s'.
    if (c == '\'') answer += c;
  }
  answer += '\'';
  return answer;
}

std::string dialogueAnswers(const ExtractSettings& settings, const AnswerNames& names,
                            int pauseLines) {
  std::string text;
  // The opening questions, in the dialogue's order: the anomaly question comes before the
  // selection's own dialogue.
  addLine(text, textAnswer(names.grid));
  addLine(text, settings.gridLatitudeFirst ? LATITUDE_FIRST : LONGITUDE_FIRST);
  addLine(text, textAnswer(names.reconstruction));
  addLine(text, std::to_string(settings.atlasChoice));
  addLine(text, std::to_string(settings.stride));
  addLine(text, settings.region ? REGION_MODE : PROXIMITY_MODE);
  addLine(text, settings.anomalies ? 't' : 'f');
  if (settings.anomalies) {
    addLine(text, std::to_string(settings.anomalies->first));
    addLine(text, std::to_string(settings.anomalies->last));
  }
  if (settings.region) {
    for (const std::string& bound : settings.region->answers) addLine(text, bound);
    addLine(text, 'T');
  } else {
    // The sites name is read only in this branch, so a region run may leave it empty.
    addLine(text, textAnswer(names.sites));
    addLine(text, std::to_string(settings.siteHeaderLines));
    addLine(text, settings.sitesLatitudeFirst ? LATITUDE_FIRST : LONGITUDE_FIRST);
  }
  if (settings.years) {
    addLine(text, 'y');
    // Both years share one line here, as in 1900,1950, while the anomaly period above takes a line
    // for each year.
    addLine(text,
            std::to_string(settings.years->first) + "," + std::to_string(settings.years->last));
  } else {
    addLine(text, 'n');
  }
  // A negative count is taken as zero, since the cast to an unsigned size would make it huge.
  text.append(static_cast<std::size_t>(pauseLines > 0 ? pauseLines : 0), '\n');
  // Frames win when cell plots are set too.
  if (settings.frames) {
    addLine(text, EXPORT_FRAMES);
    if (settings.sizes.empty()) {
      addLine(text, SIZES_DECLINED);
    } else {
      addLine(text, SIZES_WANTED);
      addLine(text, settings.sizes);
    }
  } else if (settings.cellPlots) {
    addLine(text, EXPORT_CELL_PLOTS);
  } else {
    addLine(text, EXPORT_NOTHING);
  }
  // The closing pause.
  addLine(text, "");
  return text;
}

}  // namespace gridharvest::extract
