#include "import/importer.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "import/atlas.h"
#include "import/atlasfiles.h"
#include "import/dataset.h"
#include "import/guard.h"
#include "import/layout.h"
#include "import/options.h"
#include "import/refusal.h"
#include "series/reconstruction.h"
#include "textio/format.h"
#include "textio/output.h"

namespace gridharvest::atlasimport {

namespace {

// Messages and texts on the standard streams; a failure to show them changes nothing.
void show(int descriptor, std::string_view text) { (void)writeAll(descriptor, text); }

// The mark of a missing value as the reconstruction file's value fields show it ("-99.999").
std::string missingText() {
  char field[VALUE_WIDTH];
  formatFixedReal(field, MISSING_VALUE, VALUE_WIDTH, VALUE_DECIMALS);
  std::string_view text(field, VALUE_WIDTH);
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  return std::string(text);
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
                       std::string(file) + "; " + counted(cells, "cell") +
                       "; missing = " + missingText();
  for (char& c : header) {
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  return header;
}

}  // namespace

int runImport(std::span<const char* const> arguments) {
  // The reader server that describeGuarded starts ends with the import, on every way out.
  struct ServerEnd {
    ~ServerEnd() { stopGuardServer(); }
  } serverEnd;
  try {
    const ImportOptions options = parseCommandLine(arguments);
    if (companion::answered(options.asked, "gridharvest-import", helpText())) return 0;
    const OutputNames names = outputNames(options.prefix);
    requireOutputsFree(names, options.force);
    const NetcdfSource source{options.input};
    const DatasetInfo info = describeGuarded(source);
    const AtlasLayout layout =
        chooseAtlasVariable(info, options.variable, options.input, options.choices);
    const ImportedAtlas atlas = readAtlas(source, info, layout, options);
    writeAtlasFiles(atlas, names, headerText(options, layout, atlas.cellCount()), options.force);
    return 0;
  } catch (const Refusal& refusal) {
    show(STDERR_FILENO, "gridharvest-import: " + refusal.message + "\n");
    return refusal.exitStatus;
  } catch (const std::bad_alloc&) {
    // Reached after the temporary files have been removed on the way out.
    show(STDERR_FILENO, "gridharvest-import: not enough memory; nothing was written\n");
    return EXIT_REFUSED;
  } catch (const std::exception& failure) {
    show(STDERR_FILENO,
         std::string("gridharvest-import: ") + failure.what() + "; nothing was written\n");
    return EXIT_REFUSED;
  }
}

}  // namespace gridharvest::atlasimport
