/*
 * Recognises a bitmap file by its first two bytes, and hands what follows the file header to the
 * shared bitmap inspection without copying it.
 */
#include "bmp.h"

namespace gaugehost {

bool IsBmpFile(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

BitmapInspection InspectBmpFile(const uint8_t* data, size_t size) {
    if (size <= BmpFileHeaderBytes) {
        BitmapInspection none;
        none.malformed.push_back("a bitmap file too short to hold a picture");
        return none;
    }
    return InspectBitmap(data + BmpFileHeaderBytes, uint32_t(size - BmpFileHeaderBytes));
}

}  // namespace gaugehost
