/// gridharvest-extract: a run of the dialogue's extraction driven by command-line options
/// instead of the console. Owns the order of the program (options, inputs checked and
/// reported, the run, the outputs committed) and the output folder's staging; the answers are
/// answers.h's, the inputs' checks survey.h's, the work itself the dialogue's own procedures.
#pragma once

#include <span>

namespace gridharvest::extract {

/// The whole program on the arguments after its name; returns the exit status.
int runExtract(std::span<const char* const> arguments);

}  // namespace gridharvest::extract
