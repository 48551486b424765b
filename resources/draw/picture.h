// One finished gauge picture: the file the module's resource script embeds, the pixels and
// the pixel that lies on the gauge's pivot.
#pragma once

#include <string>

#include "palette.h"

namespace draw {

struct Picture {
    std::string file;  // within the pictures folder, named in the module's resource script
    IndexedImage image;
    PixelPos pivot;  // on the gauge's pivot: a needle's image origin, a background's centre
};

// A square-cornered plate whose corners are rounded off along a superellipse: `legs` gives,
// per corner (top left, top right, bottom right, bottom left), how far the rounding runs along
// the horizontal and the vertical edge; `exponent` 2 is an elliptical quarter, larger values
// hold the corner fuller.
Shape roundedPlate(Box box, const Vec (&legs)[4], double exponent);

}  // namespace draw
