// A contact sheet of finished pictures for a person to look at: each picture enlarged, entry 0
// shown as a teal checkerboard (a colour no picture uses), the pivot pixel framed in magenta
// with marks on the margins at its row and column, and a caption with the file and size.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

namespace draw {

struct SheetEntry {
    const Picture* picture;
    std::string caption;
    int scale;
};

// Lays the entries out in rows of `perRow[i]` entries and writes a PNG.
void writeContactSheet(const std::string& path, const std::vector<SheetEntry>& entries, const std::vector<int>& perRow);

}  // namespace draw
