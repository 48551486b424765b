// The picture generator: draws both gauge modules' pictures and writes them as .bmp files into
// the folder the modules' resource scripts read from, with a contact sheet beside them.
//
//     generate_pictures <pictures folder>
//
// The output depends on nothing but this program, so every build writes the same bytes.
#include <cstdio>
#include <exception>
#include <string>

#include "../radalt/pictures.h"
#include "../vor1/pictures.h"
#include "dib.h"
#ifndef GAUGE_NO_CONTACT_SHEET
#include "contact_sheet.h"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <pictures folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::vector<draw::Picture> vor1 = drawVor1Pictures();
        std::vector<draw::Picture> radalt = drawRadaltPictures();
        for (const auto* set : {&vor1, &radalt})
            for (const draw::Picture& p : *set) draw::writeFile(dir + "/" + p.file, draw::encodeBmp(p.image));
#ifndef GAUGE_NO_CONTACT_SHEET

        auto entry = [](const draw::Picture& p, int scale) {
            char text[80];
            std::snprintf(text, sizeof text, "%s  %d x %d, shown x%d", p.file.c_str(), p.image.width, p.image.height, scale);
            return draw::SheetEntry{&p, text, scale};
        };
        std::vector<draw::SheetEntry> sheet{entry(vor1[0], 2),   entry(vor1[1], 2),   entry(radalt[0], 2),
                                            entry(vor1[2], 4),   entry(vor1[3], 4),   entry(radalt[1], 6),
                                            entry(radalt[2], 6)};
        draw::writeContactSheet(dir + "/pictures.png", sheet, {3, 2, 2});
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "generate_pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
