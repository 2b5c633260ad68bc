// gridharvest-stats: composites, drought area, drought events, ranked years and latitude-weighted
// means from the files of a gridharvest run. See --help.

#include <span>

#include "stats/commands.h"

int main(int argc, char** argv) {
  return gridharvest::stats::runStats(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
