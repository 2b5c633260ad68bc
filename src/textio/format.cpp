#include "textio/format.h"

namespace gridharvest {

int formatDigits(char*, int32_t) { return 0; }
int formatFixedInteger(char*, int32_t, int width) { return width; }
int formatFixedReal(char*, float, int width, int) { return width; }
int formatListReal(char*, float) { return 0; }

}  // namespace gridharvest
