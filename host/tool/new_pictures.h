// The starting pictures of a new gauge project: a round dial with a scale of three quarters
// of a turn, and a needle that points right as stored; and of a new panel project, its
// background: a dark panel, lit from the top left, with a screw in each corner. Both are 8-bit bitmap files with a
// 256-entry colour table in the form a module's pictures take: entry 0 black and filling
// every pixel outside the drawn shapes, entries 1 to 127 a grey ramp, 128 to 255 black.
// Drawn at four by four samples a pixel, so edges are smoothed into the ramp.
#pragma once

#include <cstdint>
#include <vector>

namespace gaugehost::tool {

constexpr int DialSize = 200;                           // width and height; pivot (100, 100)
constexpr int NeedleWidth = 84, NeedleHeight = 9;       // pivot pixel (0, 4)

constexpr int PanelWidth = 760, PanelHeight = 330;    // the new panel's background

// Whole .bmp files, header included.
std::vector<uint8_t> DialPicture();
std::vector<uint8_t> NeedlePicture();
std::vector<uint8_t> PanelPicture();

}  // namespace gaugehost::tool
