// The radar altimeter's value routines. Each step is one float64 operation in the order
// given, so the results do not depend on the host's x87 precision (the module computes in
// SSE2).
#include "radalt_gauge.h"

#include "../framework/panel_services.h"

namespace {

constexpr double GroundUnitsPerMetre = 256.0;
constexpr double AntennaHeight = 2.0;     // metres taken off before the conversion
constexpr double FeetPerMetre = 3.28084;  // this value, not 1 / 0.3048
constexpr double FeetPerUnit = 10.0;      // the dial reads tens of feet

// Height above the ground in tens of feet, less 2 m. The ground elevation is refreshed on
// every call, before it is read, so neither routine relies on the other having run.
double RadarHeight(const ModuleVariable* altitude) {
    RefreshVariable(&GroundElevation);
    double g = GroundElevation.value.f64;
    double a = altitude->value.f64;
    double t = g / GroundUnitsPerMetre;
    t = a - t;
    t = t - AntennaHeight;
    t = t * FeetPerMetre;
    t = t / FeetPerUnit;
    return t;
}

// A NaN fails `t >= lower` and so gives the lower bound, as does -infinity.
double Limit(double t, double lower, double upper) {
    if (t > upper) return upper;
    if (!(t >= lower)) return lower;
    return t;
}

}  // namespace

double GAUGE_CALL LongNeedleValue(const ModuleVariable* altitude) {
    return Limit(RadarHeight(altitude), 50.0, 110.0);
}

double GAUGE_CALL ShortNeedleValue(const ModuleVariable* altitude) {
    return Limit(RadarHeight(altitude), 0.0, 50.0);
}
