// Inputs that fuzzing (fuzz/) found to break a reader, each kept as the case that shows the
// fault.
#include <gtest/gtest.h>

#include <string_view>

#include "textio/input.h"

namespace gridharvest {
namespace {

// fromText used to hand memcpy the null pointer of an empty view (undefined behaviour).
TEST(FuzzFindings, EmptyViewWithoutStorageIsAnEmptyInput) {
  TextInput input = TextInput::fromText(std::string_view(), "recon.txt");
  std::string_view line;
  EXPECT_FALSE(input.nextLine(line));
}

}  // namespace
}  // namespace gridharvest
