// gridharvest-export: a run's extract table and regional average as tidy CSV and CF netCDF.
#include <span>

#include "companion/companion.h"
#include "export/exporter.h"
#include "export/options.h"

int main(int argc, char** argv) {
  using namespace gridharvest;
  return companion::runCompanion("gridharvest-export", [&] {
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    const runexport::ExportOptions options =
        runexport::parseCommandLine("gridharvest-export", arguments);
    switch (options.action) {
      case runexport::ExportOptions::Action::Help:
        companion::writeStandardOutput(runexport::helpText());
        return 0;
      case runexport::ExportOptions::Action::Version:
        companion::writeStandardOutput(runexport::versionText());
        return 0;
      case runexport::ExportOptions::Action::Export:
        break;
    }
    runexport::runExport(options);
    return 0;
  });
}
