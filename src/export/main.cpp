// gridharvest-export: a run's extract table and regional average as tidy CSV and CF netCDF.
#include <unistd.h>

#include <span>

#include "companion/companion.h"
#include "export/exporter.h"
#include "export/netcdfexport.h"
#include "export/options.h"

int main(int argc, char** argv) {
  using namespace gridharvest;
  const int status = companion::runCompanion("gridharvest-export", [&] {
    // Skips the program's own name in argv[0]; the count needs argc to be at least 1.
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    const runexport::ExportOptions options =
        runexport::parseCommandLine("gridharvest-export", arguments);
    if (companion::answered(options.asked, "gridharvest-export", runexport::helpText())) return 0;
    runexport::runExport(options);
    return 0;
  });
  // Asked only after runCompanion has returned, when the lambda's objects are gone: _exit runs no
  // exit handlers or destructors, so nothing may still depend on them.
  if (runexport::netcdfLeftOpen()) ::_exit(status);
  return status;
}
