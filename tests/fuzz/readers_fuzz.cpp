// The file readers against arbitrary bytes: a module file as FromBytes lays it out, its
// exports, imports and their resolution, resources, the record walk, every bitmap the walk
// names and the version block; and the bitmap and version-block parsers on the raw bytes.
// Built natively for 32-bit x86 with libFuzzer and the address and undefined-behaviour
// sanitizers (tests/fuzz/CMakeLists.txt); anything they report is a fault of the readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "read/bitmap.h"
#include "read/dependencies.h"
#include "read/gauge_model.h"
#include "read/module_image.h"
#include "read/symbols.h"
#include "read/version_block.h"

using namespace gaugehost;

namespace {

// Reads every pixel through what drawing reads, so a wrong size or index shows.
unsigned Touch(const BitmapInspection& b) {
    unsigned sum = unsigned(b.malformed.size() + b.warnings.size());
    if (!b.bitmap) return sum;
    for (int y = 0; y < b.bitmap->height; ++y)
        for (int x = 0; x < b.bitmap->width; ++x) sum += b.bitmap->colour(x, y).r + b.bitmap->outside(x, y);
    return sum + unsigned(b.layout.trailing_bytes + b.layout.padding_zero);
}

unsigned Version(const uint8_t* data, uint32_t size) {
    VersionBlock root;
    std::string error;
    if (!ParseVersionBlock(data, size, root, error)) return unsigned(error.size());
    unsigned sum = 0;
    for (const VersionBlock& b : root.children)
        for (const VersionBlock& c : b.children) sum += unsigned(Utf16(c.value, c.value_bytes).size());
    return sum;
}

void Module(const ModuleImage& image) {
    for (const Section& s : image.sections()) (void)Printable(s.name);
    (void)Problems(ResolveDependencies(image, {}));
    const GaugeModel model = WalkModule(image);
    for (const GaugeInfo& g : model.gauges)
        for (const ElementInfo& e : g.elements)
            if (auto r = image.find_resource(2, e.header.image_id)) (void)Touch(InspectBitmap(image.resource_bytes(*r), r->size));
    // A few of the bitmaps by id: every one of a directory's 65,535 would make each input
    // cost a directory's size squared.
    const std::vector<uint32_t> ids = image.resource_ids(2);
    for (size_t i = 0; i < ids.size() && i < 8; ++i)
        if (auto r = image.find_resource(2, ids[i])) (void)Touch(InspectBitmap(image.resource_bytes(*r), r->size));
    if (auto r = image.find_resource(16, 1)) (void)Version(image.resource_bytes(*r), r->size);
    // A mouse-area list where the module's data starts, as GaugeInstall might hand it over.
    std::vector<RecordFault> faults;
    if (model.linkage) (void)WalkMouseAreas(image, model.linkage, 100, 100, faults);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    if (auto image = ModuleImage::FromBytes(data, size, error)) {
        Module(*image);
        const ModuleSymbols symbols = SymbolsFromTable(std::vector<uint8_t>(data, data + size), *image);
        (void)symbols.routine_at(0x1000);
    }
    if (auto image = ModuleImage::FromBytes(data, size, error, ModuleImage::Kind::Dependency)) (void)image->exports().size();
    const uint32_t n = uint32_t(size);
    (void)Touch(InspectBitmap(data, n));
    (void)Version(data, n);
    return 0;
}
