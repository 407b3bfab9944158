// The record-format facility as one header: fixed-length texts (text.h),
// the items of a statement (items.h), units and files held in memory
// (units.h), read and write statements and list output (statements.h),
// templates (format.h), sinks (sink.h) and the stops of a run (stop.h).
#pragma once

#include "common/records/format.h"
#include "common/records/items.h"
#include "common/records/sink.h"
#include "common/records/statements.h"
#include "common/records/stop.h"
#include "common/records/text.h"
#include "common/records/units.h"
