// A panel file: gauges of any modules placed on one background, read from JSON.
//
//     {
//       "width": 760, "height": 300,            // the panel, pixels
//       "background": "#1C2024",                // a colour, or a .bmp or .png picture
//       "placements": [                         // bottom first: later ones draw over earlier
//         {"id": "vor1", "module": "QEL_M9R.vor1.gau", "gauge": "QEL_M9R.vor1",
//          "position": [10, 20], "width": 180, "height": 189}
//       ],
//       "variables": {"84": 135, "0x37": 8},    // token: value, as --set takes them
//       "failures": [13],                       // failure keys active from the start
//       "names": "names.csv"                    // the builder's names (format/names_csv.h)
//     }
//
// `module`, a background picture and `names` are relative to the panel file's folder. `gauge` is a
// gauge name, exactly as the module's header gives it, or an index into Linkage.gauges; no
// gauge: the module's first. `width` and `height` are optional (host/rules.md, "Panels").
// Every field not listed here is refused, so a misspelt one is not silently ignored. An id
// is letters, digits, '_', '-' and '.', unique on the panel: it names the placement's
// columns in a trace.
//
// Every fault is a HostError naming the file and either the line and column (bad JSON) or
// the field: "panel.json: placements[2].position: wants [x, y], two whole numbers".
// Portable C++: no Windows calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/host_error.h"

namespace gaugehost {

struct PanelPlacement {
    std::string id;
    std::string module;        // as written in the file
    std::string module_path;   // relative to the panel file's folder, made a path from here
    std::string gauge;         // a name, or an index in decimal; empty: the first
    bool gauge_is_index = false;
    int x = 0, y = 0;          // the gauge's top-left corner, panel pixels
    std::optional<int> width, height;
    std::string field;         // "placements[2]", how messages name it
};

struct PanelFile {
    std::string path;          // as given
    int width = 0, height = 0;
    bool background_is_picture = false;
    uint32_t background_colour = 0;  // 0xRRGGBB when not a picture
    std::string background;          // the picture as written
    std::string background_path;     // and as a path from here
    std::vector<PanelPlacement> placements;
    std::vector<std::pair<uint32_t, double>> variables;  // in the file's order
    std::vector<uint32_t> failures;
    std::string names;               // the names file as written; empty: none
    std::string names_path;          // and as a path from here
};

constexpr int LargestPanelSide = 8192;  // pixels, each way; a gauge's place too

// Throws HostError as above.
PanelFile ParsePanel(const std::string& text, const std::string& path);
PanelFile ReadPanel(const std::string& path);

// What writing a placement back changes in it; what is left empty stays as the file has it.
struct PlacementWrite {
    std::optional<std::pair<int, int>> position;
    std::optional<int> width, height;
};

// `text`, a panel file ParsePanel takes, with writes[i] made to placements[i] and the
// placements then in `order` (the file's indices, bottom first); every other byte stays as
// it is. A number is replaced where it stands; a width or height the placement lacks goes
// after its last field, set off as that field is from the one before; a placement moved
// in the order takes its text along, the commas and spaces between placements staying.
// HostError naming `path` when the text is not a panel file or the result would not read
// back as these numbers.
std::string RewritePanel(const std::string& text, const std::string& path, const std::vector<PlacementWrite>& writes,
                         const std::vector<int>& order);

// Whether `is` is `was` but for where its placements stand, how large they are and their
// order: the same fields else, and the same placements by id, module and gauge. What a
// view may write back over a panel file, and nothing more.
bool OnlyPlacesDiffer(const PanelFile& was, const PanelFile& is);

// Whether a command's argument names a panel file rather than a module: it ends in ".json".
bool IsPanelPath(const std::string& path);

// `relative` taken from the folder of `file`, in the separator `file` uses; an absolute
// `relative` (a drive, or a leading slash) stays as it is.
std::string BesideFile(const std::string& file, const std::string& relative);

}  // namespace gaugehost
