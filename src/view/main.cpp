// gridharvest-view: one offline web page of a run's maps, series and statistics. See --help.

#include <span>

#include "view/view.h"

int main(int argc, char** argv) {
  return gridharvest::view::runView(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
