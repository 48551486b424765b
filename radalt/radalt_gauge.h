// The radar altimeter: two needles on one pivot read the height above the ground in tens of
// feet on a split dial, the short needle 0 to 50 inside, the long needle 50 to 110 outside.
#pragma once

#include "../framework/gauge_records.h"

extern GaugeHeader RadaltGauge;  // the module's one gauge
extern StaticImageElement Background;
extern NeedleElement ShortNeedle;
extern NeedleElement LongNeedle;
extern ScalePoint LongNeedleScale[4];
extern ScalePoint ShortNeedleScale[3];
extern FailureEntry RadaltNeedleFailures[2];
extern MouseArea RadaltMouseAreas[3];
extern ModuleVariable GroundElevation;

// Value routines; each returns a reading on its own needle's scale.
double GAUGE_CALL LongNeedleValue(const ModuleVariable* altitude);
double GAUGE_CALL ShortNeedleValue(const ModuleVariable* altitude);
