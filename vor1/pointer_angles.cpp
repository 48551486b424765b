// The VOR 1 pointer angles. Each step is one float64 operation in the order given, so the
// results do not depend on the host's x87 precision (the module computes in SSE2).
//
// Convention for all three needles: 0 draws the image as stored, a positive angle turns it
// clockwise on screen. A right-pointing needle has its arrowhead on card mark m when its angle
// is CardAngle + m - 90. No result is brought into 0..360 except the single pointer's, and NaN
// passes through: the host takes any angle.
#include "vor1_gauge.h"

#include "../framework/panel_services.h"

namespace {

// The card's last angle, shared by the three routines. The host updates an element before its
// children, so the pointers see the card angle of the same update. Never reset: it survives
// GaugeKill and a new GaugeInstall, and is 0 only when the module is loaded anew.
double CardAngle = 0.0;

constexpr double FullTurn = 360.0;
constexpr double QuarterTurn = 90.0;
constexpr double UnitsPerDegree = 182.042;  // this value, a little below 65536 / 360
constexpr uint32_t ParkBit = 8;             // bit 3 of the flag word

}  // namespace

double GAUGE_CALL CompassCardAngle(const ModuleVariable* heading) {
    double a = FullTurn - heading->value.f64;
    CardAngle = a;
    return a;
}

double GAUGE_CALL DoublePointerAngle(const ModuleVariable* bearing) {
    double a = CardAngle + bearing->value.f64;
    a = a - QuarterTurn;
    return a;
}

// The tail lies on the bearing, so the arrowhead lies on its reciprocal: +90 where the double
// pointer has -90. With the park bit set the pointer lies at 0, toward three o'clock.
double GAUGE_CALL SinglePointerAngle(const ModuleVariable* bearing) {
    RefreshVariable(&SinglePointerFlags);
    double a;
    if (SinglePointerFlags.value.u32 & ParkBit) {
        a = 0.0;
    } else {
        a = bearing->value.f64 / UnitsPerDegree;
        a = a + CardAngle;
        a = a + QuarterTurn;
    }
    if (a >= FullTurn) a = a - FullTurn;
    if (a >= FullTurn) a = a - FullTurn;
    return a;
}
