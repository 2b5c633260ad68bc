#include "import/importer.h"

#include <unistd.h>

#include <string>

#include "import/atlas.h"
#include "import/atlasfiles.h"
#include "import/dataset.h"
#include "import/layout.h"
#include "import/options.h"
#include "import/refusal.h"

namespace gridharvest::atlasimport {

namespace {

void writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The header line of the reconstruction file: what it was made from.
std::string headerText(const ImportOptions& options, const AtlasLayout& layout, int32_t cells) {
  std::string_view file = options.input;
  if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  const std::string_view units = layout.variable->text("units");
  std::string header = "variable " + layout.variable->name + ", units " +
                       (units.empty() ? std::string("none") : std::string(units)) + ", from " +
                       std::string(file) + "; " + counted(cells, "cell") + "; missing = -99.999";
  for (char& c : header) {
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  return header;
}

}  // namespace

int runImport(std::span<const char* const> arguments) {
  try {
    const ImportOptions options = parseCommandLine(arguments);
    if (options.action == ImportOptions::Action::Help) {
      writeAll(STDOUT_FILENO, helpText());
      return 0;
    }
    if (options.action == ImportOptions::Action::Version) {
      writeAll(STDOUT_FILENO, versionText());
      return 0;
    }
    const OutputNames names = outputNames(options.prefix);
    requireOutputsFree(names, options.force);
    const NetcdfFile file(options.input);
    const AtlasLayout layout = chooseAtlasVariable(file.info(), options.variable, options.input);
    const ImportedAtlas atlas = readAtlas(file, layout, options);
    writeAtlasFiles(atlas, names, headerText(options, layout, atlas.cellCount()), options.force);
    return 0;
  } catch (const Refusal& refusal) {
    writeAll(STDERR_FILENO, "gridharvest-import: " + refusal.message + "\n");
    return refusal.exitStatus;
  }
}

}  // namespace gridharvest::atlasimport
