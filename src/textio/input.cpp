#include "textio/input.h"
