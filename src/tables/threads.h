/// The run's threads are textio's (textio/threads.h), the ground floor every folder may use;
/// this header only points there for the export sources that still include it by this name.
#pragma once

#include "textio/threads.h"
