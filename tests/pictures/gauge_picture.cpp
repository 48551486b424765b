/*
 * Loads gauge modules and reads their bitmap resources in place. LoadGaugeModule keeps one handle
 * per file name, and a GaugePicture points straight into that module's resource memory, so the
 * module has to stay loaded as long as the picture is used. If the module or its US English bitmap
 * can't be found, the constructor returns early with a null pointer, and the pixel methods may be
 * called only once found() is true.
 */
#include "gauge_picture.h"

#include <cstdlib>
#include <map>

HMODULE LoadGaugeModule(const char* file) {
    static std::map<std::string, HMODULE> loaded;
    auto it = loaded.find(file);
    if (it != loaded.end()) return it->second;
    const char* dir = std::getenv("GAUGE_MODULE_DIR");
    std::string path = std::string(dir ? dir : ".") + "\\" + file;
    // The result is stored even when it is null, so a failed load is remembered and not tried
    // again.
    return loaded[file] = LoadLibraryExA(path.c_str(), nullptr, 0);
}

GaugePicture::GaugePicture(const char* module_file, WORD id) {
    HMODULE module = LoadGaugeModule(module_file);
    if (!module) return;
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(id), UsEnglish);
    if (!found) return;
    size_ = SizeofResource(module, found);
    bytes_ = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
}

uint32_t GaugePicture::colour(int x, int y) const {
    const RGBQUAD& q = entry(at(x, y));
    return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
}

double GaugePicture::luminance(int x, int y) const {
    const RGBQUAD& q = entry(at(x, y));
    return 0.299 * q.rgbRed + 0.587 * q.rgbGreen + 0.114 * q.rgbBlue;
}

int GaugePicture::uses(uint8_t e) const {
    int n = 0;
    // Stops at width(), so the zero bytes that pad a row are not counted as uses of entry 0.
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) n += at(x, y) == e;
    return n;
}

namespace {

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR out) {
    // Returning TRUE below keeps the enumeration going; FALSE would end it after the first
    // language.
    reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
    return TRUE;
}

}  // namespace

std::vector<WORD> BitmapLanguages(const char* module_file, WORD id) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(LoadGaugeModule(module_file), MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(id), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}
