// The records of a gauge module as the host finds them: walked from the two exports through
// Linkage, the gauge header, the element tree, scales and failure lists, with every pointer
// checked to lie inside the module image before it is followed.
//
// Each record is named by the path the walk took to it, for example
// `Linkage.gauges[0]->elements[0]->children[0]->scale[2]`, and every fault found on the way
// names the record, the field and the rule it breaks. A fault is fatal when the host
// cannot go on with it (a pointer that leaves the image, a list without its end, a record the
// host must write that lies in read-only memory); the other faults break a record rule but
// leave the gauge drawable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/gauge_records.h"
#include "framework/module_linkage.h"
#include "module_image.h"
#include "symbols.h"

namespace gaugehost {

// What a record fault breaks. The checker judges each rule as one of its checks.
enum class RecordRule {
    Exports,        // ImportTable and Linkage, exported by name
    ImportTable,    // the services entry, null pointers, the {0, null} end, writable
    Linkage,        // module id, start and stop routines, the null-ended gauge list
    GaugeHeader,    // version, name, routines, reserved field
    ElementTree,    // one tree from a static-image root, every list ended, writable
    ElementFields,  // value routines in the code, max_step not negative
    HostFields,     // every host-managed field zero
    Scales,         // ascending, finite, with directions, starting at the reference
    FailureLists,   // a failure key in each entry, the {0, 0} end
    MouseAreas,     // the list's shape: whole gauge, sub-areas, closing entry, end
    MouseBoxes,     // every sub-area's box has a size and lies inside the gauge
};

struct RecordFault {
    RecordRule rule;
    std::string path;   // record and field, e.g. `Linkage.gauges[0]->default_width`
    std::string what;
    bool fatal = false;
    int gauge = -1;     // the index in Linkage.gauges of the gauge it belongs to; -1 the module's
};

struct ElementInfo {
    uint32_t address = 0;
    std::string path;
    int parent = -1;  // index into GaugeModel::elements
    int depth = 0;
    bool needle = false;
    ElementHeader header{};
    NeedleElement record{};  // the whole needle record, when `needle`
    std::vector<ScalePoint> scale;
    std::vector<FailureEntry> failures;  // without the terminator
    uint32_t failures_address = 0;
};

struct MouseAreaInfo {
    uint32_t address = 0;
    std::vector<MouseArea> areas;  // up to and including the kind-0 entry
};

// One gauge of Linkage.gauges, with its header and element tree.
struct GaugeInfo {
    int index = 0;                      // in Linkage.gauges
    std::string path;                   // `Linkage.gauges[1]`
    uint32_t header_address = 0;
    GaugeHeader header{};
    std::string gauge_name;
    uint32_t root_list = 0;
    std::vector<ElementInfo> elements;  // an element before its children
};

struct GaugeModel {
    uint32_t import_table = 0;
    uint32_t linkage = 0;
    ModuleLinkage linkage_record{};     // the fields before the gauge list; `gauges` holds the list
    std::vector<GaugeInfo> gauges;      // every entry of Linkage.gauges before its null, walked or not
    std::vector<RecordFault> faults;

    // A fatal fault of the module itself, or of gauge `gauge` when it is not -1; with -1, any.
    const RecordFault* first_fatal(int gauge = -1) const;
    bool broken() const { return first_fatal() != nullptr; }
    // The gauge whose gauge_name is `name`, or whose index `name` gives in decimal; null if none.
    const GaugeInfo* find_gauge(const std::string& name) const;
};

// Walks the module's records. Stops at nothing short of a broken pointer, so that one walk
// reports every fault it can reach.
GaugeModel WalkModule(const ModuleImage& image);

// Walks a mouse-area list (as GaugeInstall hands it over) up to its kind-0 entry, and checks
// its shape and boxes against the gauge's pixel size.
MouseAreaInfo WalkMouseAreas(const ModuleImage& image, uint32_t address, int32_t width, int32_t height,
                             std::vector<RecordFault>& faults);

enum class RecordKind { ImportEntry, Linkage, Header, StaticImage, Needle, Variable, ScalePoint, Failure, MouseArea };

// The name of the field at byte `offset` of a record, for reporting a write the module made:
// "source.value", "image", "box", ...
std::string FieldAt(RecordKind kind, uint32_t offset);

// The builder's own name of the record `path` names (`Linkage.gauges[0]->elements[0]->children[0]`,
// or a field of it), or of the nearest record that holds it, from the module's symbols: `Needle`.
// Empty when the symbols name none. `model` is a walk of an image based at `image_base`.
std::string RecordName(const GaugeModel& model, uint32_t image_base, const ModuleSymbols& symbols, const std::string& path);
// `path`, followed by the record's name in brackets where the symbols give one.
std::string NamedPath(const GaugeModel& model, uint32_t image_base, const ModuleSymbols& symbols, const std::string& path);

constexpr const char* MouseAreasPath = "MouseAreas";
// How reports name gauge `index` of Linkage.gauges: `Linkage.gauges[1]`.
inline std::string GaugePath(int index) { return "Linkage.gauges[" + std::to_string(index) + "]"; }
// Lists are bounded by the image: a list runs at most to the end of the section it starts
// in, and one that gets there without its end entry is a fatal fault of that list. The tree
// is as deep as its elements go; the path of an element deeper than this many levels keeps
// the first half of them and its own last step, e.g. `...->children[0]->(40 levels)->children[2]`.
constexpr int ShownLevels = 16;

}  // namespace gaugehost
