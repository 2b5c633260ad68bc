/*
 * Reads the dialogue's answers, each through answerInput so that pending output is flushed first.
 * List-style readers pass a ListRead result to requireItem. The others take a whole line and raise
 * a report when input has ended.
 */
#include "textio/console.h"

#include "textio/fixedread.h"
#include "textio/listread.h"
#include "textio/report.h"

namespace gridharvest {

Console openConsole() { return Console{TextInput::console(), TextOutput::console()}; }

TextInput& answerInput(Console& console) {
  console.output.flush();
  return console.input;
}

int32_t readIntegerAnswer(Console& console, int32_t current) {
  // If the read assigns nothing yet is accepted, the caller's `current` comes back unchanged.
  ListRead read(answerInput(console));
  requireItem(read.integer(current), console.input);
  return current;
}

float readRealAnswer(Console& console, float current) {
  ListRead read(answerInput(console));
  requireItem(read.real(current), console.input);
  return current;
}

bool readLogicalAnswer(Console& console, bool current) {
  ListRead read(answerInput(console));
  requireItem(read.logical(current), console.input);
  return current;
}

void readTextAnswer(Console& console, std::span<char> field) {
  ListRead read(answerInput(console));
  requireItem(read.text(field), console.input);
}

namespace {

std::string_view nextAnswerLine(Console& console) {
  std::string_view line;
  if (!answerInput(console).nextLine(line))
    raiseReport(ReportKind::PastEndOfFile, Operation::Read, "");
  return line;
}

}  // namespace

float readFixedRealAnswer(Console& console, int width, int decimals) {
  FieldCursor fields(nextAnswerLine(console));
  float value = 0.0f;
  // A point in the field overrides `decimals`; without one, "1250" with 2 decimals gives 12.5.
  // Blank fields parse as zero, so only malformed text raises the report.
  if (parseRealField(fields.take(width), decimals, value) != FieldStatus::Ok) {
    raiseReport(ReportKind::UnreadableConsole, Operation::Read, "");
  }
  return value;
}

char readCharacterAnswer(Console& console) {
  // The one-character span makes readTextLine cut the line to its first character.
  char answer = ' ';
  if (!readTextLine(answerInput(console), std::span<char>(&answer, 1))) {
    raiseReport(ReportKind::PastEndOfFile, Operation::Read, "");
  }
  return answer;
}

void pause(Console& console, std::string_view message) {
  ListRecord(console.output).text(message).end();
  // The flush in here shows the message before the wait; end of input raises the report here too.
  nextAnswerLine(console);
}

}  // namespace gridharvest
