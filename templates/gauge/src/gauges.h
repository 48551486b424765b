// The gauges of @NAME@.gau, one header each; module.cpp lists them in Linkage.
#pragma once

#include "../framework/gauge_records.h"

extern GaugeHeader DialGauge;  // dial.cpp
