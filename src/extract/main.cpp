// gridharvest-extract: the dialogue's extraction from command-line options. See --help.

#include <span>

#include "extract/extract.h"

int main(int argc, char** argv) {
  return gridharvest::extract::runExtract(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
