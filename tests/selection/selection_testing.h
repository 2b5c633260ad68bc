// The grid of the selection tests: a grid table of its own, filled cell by cell. The scratch
// directory, the scripted console and the end of a run come from testing/.
#pragma once

#include <cstdint>
#include <memory>

#include "tables/tables.h"
#include "testing/console.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace gridharvest::testing {

/// A grid table of its own, filled cell by cell.
struct Grid {
  std::unique_ptr<GridTable> table = std::make_unique<GridTable>();
  int32_t count = 0;
  void add(float longitude, float latitude) {
    ++count;
    table->longitude[count] = longitude;
    table->latitude[count] = latitude;
  }
};

}  // namespace gridharvest::testing
