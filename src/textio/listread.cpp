#include "textio/listread.h"
