#include "textio/output.h"
