// BMP files: a device-independent bitmap behind the 14-byte file header that starts "BM".
//
// Read as the host reads the same picture in a module (read/bitmap.h, every kind Windows
// loads), the file header dropped as a resource compiler drops it. Written, 8 bits a pixel
// with a 256-entry colour table, by the picture generator's own encoder
// (resources/draw/dib.h, draw::encodeBmp), which the host links in as it is: our modules'
// pictures and the host's are one format from one writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "read/bitmap.h"
#include "resources/draw/dib.h"

namespace gaugehost {

constexpr size_t BmpFileHeaderBytes = 14;

// Whether `data` starts as a BMP file does.
bool IsBmpFile(const uint8_t* data, size_t size);

// The picture of a BMP file, as InspectBitmap finds it; a file no longer than its file
// header holds none, and says so.
BitmapInspection InspectBmpFile(const uint8_t* data, size_t size);

}  // namespace gaugehost
