// A gauge picture as a host finds it: a bitmap resource of a loaded module, located with
// FindResourceEx in US English and read through LoadResource and SizeofResource.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A built module of the set under test (GAUGE_MODULE_DIR), loaded once for the whole program.
HMODULE LoadGaugeModule(const char* file);

constexpr WORD UsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

class GaugePicture {
public:
    GaugePicture(const char* module_file, WORD id);

    bool found() const { return bytes_ != nullptr; }
    DWORD size() const { return size_; }
    const BITMAPINFOHEADER& header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(bytes_); }
    int width() const { return header().biWidth; }
    int height() const { return header().biHeight; }
    int stride() const { return (width() + 3) / 4 * 4; }
    const RGBQUAD& entry(int i) const { return reinterpret_cast<const RGBQUAD*>(bytes_ + 40)[i]; }
    // The stored byte at pixel (x, y), y counted from the top row; x from width() on reads
    // the row's padding.
    uint8_t at(int x, int y) const { return bytes_[1064 + size_t(height() - 1 - y) * stride() + x]; }
    uint32_t colour(int x, int y) const;  // 0xRRGGBB
    double luminance(int x, int y) const;
    // How many pixels use the entry.
    int uses(uint8_t entry) const;

private:
    const uint8_t* bytes_ = nullptr;
    DWORD size_ = 0;
};

// Languages a bitmap resource is stored in.
std::vector<WORD> BitmapLanguages(const char* module_file, WORD id);
