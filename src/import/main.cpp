// gridharvest-import: converts a yearly gridded atlas in netCDF into the grid coordinate file
// and the reconstruction file that gridharvest reads. See --help.

#include <span>

#include "import/importer.h"

int main(int argc, char** argv) {
  return gridharvest::atlasimport::runImport(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
