// A gauge's frame drawn over a panel at the size of its place (its background is read by
// format/picture_file.h).
//
// DrawResized draws a frame over a canvas at (x, y), w by h pixels: where the sizes are the
// same, premultiplied `over` (s + d * (255 - alpha) / 255, rounded to the nearest level);
// else each destination pixel takes the area-weighted mean of the source pixels it covers (a
// box filter), so that thin lines thin out rather than vanish, then `over`.
#pragma once

#include "raster.h"

namespace gaugehost {

void DrawResized(Canvas& canvas, const Canvas& frame, int x, int y, int w, int h);

}  // namespace gaugehost
