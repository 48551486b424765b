// The VOR 1 indicator: a compass card turned so the heading stands at the top, a double
// pointer on one card bearing and a single pointer along another, and a course knob whose
// halves send two host events.
#pragma once

#include "../framework/gauge_records.h"

extern GaugeHeader Vor1Gauge;  // the module's one gauge
extern StaticImageElement Background;
extern NeedleElement CompassCard;
extern NeedleElement DoublePointer;
extern NeedleElement SinglePointer;
extern FailureEntry Vor1NeedleFailures[3];
extern MouseArea Vor1MouseAreas[5];
extern ModuleVariable SinglePointerFlags;

// Value routines; each returns its needle's angle in degrees, clockwise, 0 as stored.
double GAUGE_CALL CompassCardAngle(const ModuleVariable* heading);
double GAUGE_CALL DoublePointerAngle(const ModuleVariable* bearing);
double GAUGE_CALL SinglePointerAngle(const ModuleVariable* bearing);
