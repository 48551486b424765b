// A panel file's own checks, judged after the checks of each of its modules: the file
// itself, its modules and gauges as named, each placement's place, and what one placement
// covers of another. Placements and their sizes are judged from the files, without running
// any module; the mouse areas and what a frame leaves see-through only exist once each gauge
// is installed and drawn, so they come from a guarded child of their own:
//
//     gaugehost __panel-areas PANEL     loads, starts and settles the panel, then writes
//         clear UPPER LOWER X0 Y0 X1 Y1 PIXELS REACH   where placement LOWER shows through
//                                      UPPER's see-through frame (and every later one there):
//                                      the box around those pixels, how many, and the
//                                      placement a click on the first reaches (PlaceAt)
//         area PLACEMENT INDEX X0 Y0 X1 Y1 EVENT   each mouse sub-area, in panel pixels
//
// A panel whose modules do not load, or crash there, has its mouse areas noted as not
// judged; the modules' own checks say why.
#pragma once

#include <string>

#include "checker.h"

namespace gaugehost::check {

constexpr const char* PanelAreasCommand = "__panel-areas";

// The panel's own report: `path` the panel file, its placements as its gauges.
ModuleReport CheckPanel(const std::string& path, const Options& options);

// The child's side.
int RunPanelAreas(int argc, char** argv);

}  // namespace gaugehost::check
