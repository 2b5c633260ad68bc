/// The console of the dialogue: standard input and output as one pair, the answers read from
/// it under the list-style and fixed-width rules, and the pause. Every failure to read an answer
/// ends the run with the matching report.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "textio/input.h"
#include "textio/output.h"

namespace gridharvest {

/// The console: what the dialogue reads and writes.
struct Console {
  TextInput input;
  TextOutput output;
};

/// Standard input and standard output.
Console openConsole();

/// The console's input, after everything written so far has been flushed: every read of an
/// answer goes through here, so that a prompt held back on a pipe or file is out before the
/// run waits for its answer.
TextInput& answerInput(Console& console);

/// One list-style integer answer.
int32_t readIntegerAnswer(Console& console, int32_t current = 0);
/// One list-style real answer.
float readRealAnswer(Console& console, float current = 0.0f);
/// One list-style logical answer.
bool readLogicalAnswer(Console& console, bool current = false);
/// One list-style text answer into a blank-padded field.
void readTextAnswer(Console& console, std::span<char> field);
/// One fixed-width real field of `width` columns with `decimals` implied decimals, taken from
/// the next console line; an empty line gives zero.
float readFixedRealAnswer(Console& console, int width, int decimals);
/// The first character of the next console line, or a blank for an empty line.
char readCharacterAnswer(Console& console);

/// The pause: one list-style record holding `message`, then one console line read and discarded.
void pause(Console& console, std::string_view message);

}  // namespace gridharvest
