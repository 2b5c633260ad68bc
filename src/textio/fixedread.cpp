#include "textio/fixedread.h"
