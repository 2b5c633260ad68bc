/// Series extraction and aggregation, the steps the run sequence takes after the selection:
/// loading the reconstruction file, the time window, the extract table with its anomalies and
/// the regional average. Each step lives in its own module; this header gathers them.
#pragma once

#include "series/average.h"
#include "series/extracttable.h"
#include "series/reconstruction.h"
#include "series/timewindow.h"
