/*
 * Tests a point against a plate's box, then against the rounding of each corner, as a Shape's
 * inside test.
 */
#include "picture.h"

#include <cmath>

namespace draw {

Shape roundedPlate(Box box, const Vec (&legs)[4], double exponent) {
    Vec l[4] = {legs[0], legs[1], legs[2], legs[3]};
    return {box, [box, l, exponent](Vec p) {
                if (p.x < box.x0 || p.x >= box.x1 || p.y < box.y0 || p.y >= box.y1) return false;
                // Corner point and the direction pointing into the plate from it.
                const Vec corner[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
                const Vec inward[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
                for (int i = 0; i < 4; ++i) {
                    // u and v fall from 1 at the plate's edge to 0 where the rounding ends. The
                    // curve is tested only where both are positive, so the straight edges stay
                    // whole.
                    double u = 1 - (p.x - corner[i].x) * inward[i].x / l[i].x;
                    double v = 1 - (p.y - corner[i].y) * inward[i].y / l[i].y;
                    if (u > 0 && v > 0 && std::pow(u, exponent) + std::pow(v, exponent) > 1) return false;
                }
                return true;
            }};
}

}  // namespace draw
