/// The one way an import stops early: a refusal carrying the message for the user and the exit
/// status, raised anywhere below the run and reported once, by the run. Also the small texts that
/// messages quote numbers with, made by the text record writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "companion/companion.h"

namespace gridharvest::atlasimport {

// The refusal, its exit statuses and quoting are the companions' own (companion/companion.h).
using companion::EXIT_REFUSED;
using companion::EXIT_USAGE;
using companion::quoted;
using companion::Refusal;
using companion::refuse;

/// The decimal digits of `value`.
std::string countText(int64_t value);

/// A count and its noun, plural unless the count is 1: "1 cell", "3 cells".
std::string counted(int64_t count, std::string_view noun);

/// A real as the list-style rendering writes it ("35.7500", "1.234568E+07").
std::string realText(double value);

}  // namespace gridharvest::atlasimport
