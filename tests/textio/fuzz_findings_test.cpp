// Inputs that fuzzing (fuzz/) found to break a reader, each kept as the case that shows the
// fault.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "textio/format.h"
#include "textio/input.h"
#include "textio/listread.h"

namespace gridharvest {
namespace {

// fromText used to hand memcpy the null pointer of an empty view (undefined behaviour).
TEST(FuzzFindings, EmptyViewWithoutStorageIsAnEmptyInput) {
  TextInput input = TextInput::fromText(std::string_view(), "recon.txt");
  std::string_view line;
  EXPECT_FALSE(input.nextLine(line));
}

// The list-style reader and writer fuzz target took a real read back from its own rendering to
// be rendered the same way. Seven significant digits do not tell every float apart: just below
// a power of ten the float nearest to the written decimal lies on the other side of it. The
// reader is right to give that nearest float.
TEST(FuzzFindings, ARealWrittenJustAboveAPowerOfTenReadsBackAsTheNearestFloat) {
  const float value = std::bit_cast<float>(0xee013f3au);  // -1.00000006e28
  char rendering[LIST_REAL_MAX];
  const std::string written(rendering, static_cast<std::size_t>(formatListReal(rendering, value)));
  EXPECT_EQ(written, "-1.000000E+28");
  TextInput again = TextInput::fromText("  " + written, "again");
  float back = 0.0f;
  ASSERT_EQ(ListRead(again).real(back), ListStatus::Ok);
  EXPECT_EQ(std::bit_cast<uint32_t>(back), 0xee013f39u);  // -9.99999944e27, the nearest float
  EXPECT_EQ(back, std::strtof(written.c_str(), nullptr));
}

}  // namespace
}  // namespace gridharvest
