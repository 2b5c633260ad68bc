/// One run of gridharvest-import, from the command line to the two text files: the steps in
/// order, and the one place where a refusal becomes a message on the error stream and an exit
/// status.
#pragma once

#include <span>

namespace gridharvest::atlasimport {

/// Runs the import for the arguments after the program name; returns the exit status.
int runImport(std::span<const char* const> arguments);

}  // namespace gridharvest::atlasimport
