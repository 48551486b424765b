/*
 * Reads the records a gauge module exports out of its image, calling none of its routines, and
 * builds a model of them together with a list of the faults found. The walk goes from the two
 * exported tables to the gauge headers, then down each gauge's element tree to needles, scales and
 * failure lists. A broken rule is recorded rather than thrown, and the walk goes on with whatever
 * can still be reached. Mouse area lists are walked separately, from an address and a gauge size
 * the caller supplies. The remaining functions work on the results: they pick out a fatal fault,
 * find a gauge, and turn offsets and paths into names.
 */
#include "gauge_model.h"
#include "text.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <set>

namespace gaugehost {

namespace {

std::string Point(const PixelPoint& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// Compares bytes, not values, so a floating-point -0.0 counts as not zero because its sign bit is
// set. A length of 0 gives true.
bool AllZero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// Record pointers are handled as 32-bit image addresses throughout. The narrowing loses nothing
// while pointers are 32 bits wide, which the reads of list entries into a uint32_t rely on as
// well.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The layouts the walk reads, from the framework's own records.
constexpr uint32_t ImportEntryBytes = sizeof(ImportEntry);
constexpr uint32_t FailureEntryBytes = sizeof(FailureEntry);
constexpr uint32_t ListEntryBytes = sizeof(ElementHeader*);  // an entry of an element list or of Linkage.gauges
// The gauge list has no fixed length, so the linkage is copied only up to this offset and the list
// is then read entry by entry from here.
constexpr uint32_t LinkageFieldsBytes = offsetof(ModuleLinkage, gauges);  // Linkage before its gauge list

// Fills the model it is given by reference. Good for one walk only: seen_ is not cleared between
// gauges or walks, so a second walk on the same object would report the elements as already used.
class Walker {
public:
    Walker(const ModuleImage& image, GaugeModel& model) : image_(image), m_(model) {}

    // The fault is charged to the gauge being walked. Outside the gauge loop gauge_ is null and
    // the index is -1, which first_fatal takes as a fault of the whole module.
    void fault(RecordRule rule, const std::string& path, const std::string& what, bool fatal = false) {
        m_.faults.push_back({rule, path, what, fatal, gauge_ ? gauge_->index : -1});
    }

    // A pointer the walk wants to follow to `bytes` bytes of record.
    bool inside(RecordRule rule, const std::string& path, uint32_t address, uint32_t bytes) {
        // Null, then bounds, then access: each test has its own message, and the first that fails
        // ends the check. All three faults are fatal, and a false result tells the caller not to
        // read the record.
        if (address == 0) {
            fault(rule, path, "is null", true);
            return false;
        }
        if (!image_.contains(address, bytes)) {
            fault(rule, path, "points at " + Hex(address) + ", outside the module image " + Hex(image_.base()) +
                  " to " + Hex(image_.base() + image_.size()) + (bytes > 1 ? " (for " + std::to_string(bytes) + " bytes)" : ""),
                  true);
            return false;
        }
        // An address can lie within the image and still be in a part that cannot be read, so being
        // contained is not enough to follow it.
        if (!image_.readable(address, bytes)) {
            fault(rule, path, "points at " + Hex(address) + ", in " + image_.place_of(address) + ", which the host cannot read", true);
            return false;
        }
        return true;
    }

    // Whether entry `i` (of `bytes` bytes) of the list at `list` still lies in the part of the
    // image the list starts in; if not, the list has run to that part's end without its end
    // entry, and that is said as the list's fault.
    bool in_list(RecordRule rule, const std::string& path, const char* end, uint32_t list, uint32_t i, uint32_t bytes) {
        // The sum is taken in 64 bits so that a high address or index cannot wrap round and pass.
        // With a list at 0x1000, entries of 4 bytes and a region ending at 0x1010, entry 3 ends
        // exactly at 0x1010 and passes; entry 4 would end at 0x1014, so the fault says that 4
        // entries run to the end.
        if (uint64_t(list) + uint64_t(i) * bytes + bytes <= image_.region_end(list)) return true;
        fault(rule, path, std::string("has no ") + end + " end: its " + std::to_string(i) + (i == 1 ? " entry runs" : " entries run") +
              " to the end of " + image_.place_of(list), true);
        return false;
    }

    // A record the host will write into.
    void writable(RecordRule rule, const std::string& path, uint32_t address, uint32_t bytes) {
        // Fatal, but nothing is returned: a read-only record can still be read, so the callers go
        // on and report what else is wrong with it.
        if (!image_.writable(address, bytes)) fault(rule, path, "lies in read-only memory; the host writes into it", true);
    }

    // Checks an address the host would call. Null is accepted only where the caller says so, as
    // for module_start and module_stop; the gauge routines and a needle's value_callback must be
    // set.
    void routine(RecordRule rule, const std::string& path, uint32_t address, bool may_be_null) {
        if (address == 0) {
            if (!may_be_null) fault(rule, path, "is null", true);
            return;
        }
        if (image_.executable(address)) return;
        // Into a section that lacks only the access, the fault is the section's flags, not the field.
        const bool in_section = image_.section_of(address);
        fault(rule, path, "points at " + Hex(address) + (in_section ? " in " + image_.place_of(address) + ", which has no execute access"
                                                                    : ", not at code of the module"), true);
    }

    void walk() {
        auto import_table = image_.export_address("ImportTable");
        auto linkage = image_.export_address("Linkage");
        // Both exports are needed before anything is read. When both are absent, one fault names
        // the two together.
        if (!import_table || !linkage) {
            fault(RecordRule::Exports, "exports", std::string("has no ") + (!import_table && !linkage ? "ImportTable and no Linkage" : !import_table ? "ImportTable" : "Linkage"), true);
            return;
        }
        m_.import_table = *import_table;
        m_.linkage = *linkage;
        // The two tables are walked independently: an import table that breaks off early does not
        // keep the linkage and its gauges from being checked.
        walk_import_table();
        walk_linkage();
    }

    void walk_import_table() {
        bool services = false;
        for (int i = 0;; ++i) {
            const std::string path = "ImportTable[" + std::to_string(i) + "]";
            ImportEntry e;
            const uint32_t at = m_.import_table + ImportEntryBytes * i;
            // The first test covers the entry itself, the second the list as a whole, which must
            // end in the region it began in. Either failure leaves the method, so the
            // missing-services fault below is not added for a list that was only partly read.
            if (!inside(RecordRule::ImportTable, path, at, ImportEntryBytes) ||
                !in_list(RecordRule::ImportTable, "ImportTable", "{0, null}", m_.import_table, i, ImportEntryBytes))
                return;
            image_.read(at, e);
            // Done before the test for the end entry, so the closing entry must be writable and
            // have a null import_pointer too.
            writable(RecordRule::ImportTable, path, at, ImportEntryBytes);
            if (e.import_pointer) fault(RecordRule::ImportTable, path + ".import_pointer", "is not null before the host binds the module");
            if (e.import_id == 0) break;
            if (e.import_id == PanelServicesImportId) services = true;
        }
        // Reached only once the end entry has been found, so the whole table has been searched by
        // now.
        if (!services) fault(RecordRule::ImportTable, "ImportTable", "has no entry with import_id 0x0F for the panel services", true);
    }

    void walk_linkage() {
        ModuleLinkage& l = m_.linkage_record;
        if (!inside(RecordRule::Linkage, "Linkage", m_.linkage, LinkageFieldsBytes)) return;
        // Only the fixed part is copied; the gauges member of linkage_record is not filled here.
        // The header addresses found below are kept in each gauge's header_address instead.
        std::memcpy(&l, image_.at(m_.linkage, LinkageFieldsBytes), LinkageFieldsBytes);
        if (l.module_id != GaugeModuleId) fault(RecordRule::Linkage, "Linkage.module_id", "is " + Hex(l.module_id) + ", not 0x13");
        routine(RecordRule::Linkage, "Linkage.module_start", Address(reinterpret_cast<void*>(l.module_start)), true);
        routine(RecordRule::Linkage, "Linkage.module_stop", Address(reinterpret_cast<void*>(l.module_stop)), true);
        // The addresses are collected first, so the number of gauges is known before any is
        // walked. If the list has no end, the method returns here with no gauges in the model.
        std::vector<uint32_t> headers;
        for (uint32_t i = 0;; ++i) {
            uint32_t g = 0;
            const uint32_t list = m_.linkage + LinkageFieldsBytes;
            if (!in_list(RecordRule::Linkage, "Linkage.gauges", "null", list, i, ListEntryBytes)) return;
            image_.read(list + ListEntryBytes * i, g);
            if (!g) break;
            headers.push_back(g);
        }
        if (headers.empty()) {
            fault(RecordRule::Linkage, "Linkage.gauges", "names no gauge", true);
            return;
        }
        // Sized once, before gauge_ is pointed at an entry. Growing the vector during the loop
        // could move the entries and leave gauge_, and the path reference in walk_header,
        // dangling.
        m_.gauges.resize(headers.size());
        for (size_t i = 0; i < headers.size(); ++i) {
            gauge_ = &m_.gauges[i];
            gauge_->index = int(i);
            gauge_->path = GaugePath(int(i));
            walk_header(headers[i]);
        }
        // Faults recorded from here on would belong to the module again, not to the last gauge.
        gauge_ = nullptr;
    }

    // Reads one gauge's header into gauge_, which must be set along with its path. An early return
    // gives up this gauge only; the loop in walk_linkage goes on to the next.
    void walk_header(uint32_t address) {
        const std::string& path = gauge_->path;
        gauge_->header_address = address;
        if (!inside(RecordRule::GaugeHeader, path, address, sizeof(GaugeHeader))) return;
        GaugeHeader& h = gauge_->header;
        image_.read(address, h);
        // Tested before any other field, because the rest of the record is read by the layout of
        // this one version and would mean nothing under another.
        if (h.header_version != GaugeHeaderVersion) {
            fault(RecordRule::GaugeHeader, path + "->header_version", "is " + std::to_string(h.header_version) + "; this host reads version 610 only", true);
            return;
        }
        // Not fatal: a gauge without a readable name can still be picked by its number in
        // find_gauge.
        if (auto name = image_.text(Address(h.gauge_name)))
            gauge_->gauge_name = *name;
        else
            fault(RecordRule::GaugeHeader, path + "->gauge_name", "is not a NUL-ended text inside the module image");
        // The names and the addresses below are matched by position, so both arrays must keep the
        // same order, and the loop's 7 must follow their length.
        const char* names[] = {"on_query", "on_install", "on_initialize", "on_update", "on_generate", "on_draw", "on_kill"};
        const void* routines[] = {reinterpret_cast<void*>(h.on_query), reinterpret_cast<void*>(h.on_install),
                                  reinterpret_cast<void*>(h.on_initialize), reinterpret_cast<void*>(h.on_update),
                                  reinterpret_cast<void*>(h.on_generate), reinterpret_cast<void*>(h.on_draw),
                                  reinterpret_cast<void*>(h.on_kill)};
        for (int i = 0; i < 7; ++i) routine(RecordRule::GaugeHeader, path + "->" + names[i], Address(routines[i]), false);
        if (h.reserved) fault(RecordRule::GaugeHeader, path + "->reserved", "is not null");
        if (!AllZero(h.host_fields, sizeof h.host_fields)) fault(RecordRule::HostFields, path + "->host_fields", "are not all zero");

        const std::string list = path + "->elements";
        gauge_->root_list = Address(h.elements);
        uint32_t root = 0, second = 0;
        if (!inside(RecordRule::ElementTree, list, gauge_->root_list, ListEntryBytes)) return;
        image_.read(gauge_->root_list, root);
        // A second entry that cannot be read is reported like one that is not null. The fault is
        // not fatal: the walk simply uses entry 0 as the root and ignores what follows it.
        if (!image_.read(gauge_->root_list + ListEntryBytes, second) || second)
            fault(RecordRule::ElementTree, list + "[1]", "is not the null that ends the root list after the Background");
        if (!root) {
            fault(RecordRule::ElementTree, list + "[0]", "is null: the gauge has no Background", true);
            return;
        }
        walk_tree(root, list + "[0]");
        const auto& elements = gauge_->elements;
        // The list is empty when visit refused the root, which has then been reported already.
        // Otherwise entry 0 is the root, since visit stores an element before its children are
        // entered.
        if (!elements.empty() && elements[0].header.kind != StaticImageKind)
            fault(RecordRule::ElementTree, list + "[0]->kind", "is " + std::to_string(elements[0].header.kind) + ": the root must be a static image", true);
    }

    // The tree, an element before its children, without recursion: a chain of elements is
    // as deep as the image allows.
    void walk_tree(uint32_t root, const std::string& root_path) {
        struct Open {
            int element;    // whose children these are
            uint32_t list;  // its children list
            uint32_t next;  // the entry to read next
        };
        std::vector<Open> open;  // open[d] holds the element at depth d
        // Visits one element and, if it has children, opens its list on the stack. A refused
        // element, a null children pointer or an unreadable list opens nothing, so the loop
        // carries on with the next sibling.
        auto enter = [&](uint32_t address, const std::string& path, int parent, int depth) {
            const int index = visit(address, path, parent, depth);
            if (index < 0) return;
            const uint32_t list = Address(gauge_->elements[index].header.children);
            if (!list) return;
            if (!inside(RecordRule::ElementTree, path + "->children[0]", list, ListEntryBytes)) return;
            open.push_back({index, list, 0});
        };
        enter(root, root_path, -1, 0);
        // Each turn reads one entry of the deepest open list. A child is entered at once, so its
        // whole subtree is done before the next sibling; a null entry closes the list and returns
        // to the parent's.
        while (!open.empty()) {
            Open& o = open.back();
            // The root's list is open[0], so with one list open the next child is at depth 1. An
            // element is pushed at the index equal to its depth, which the shortened path below
            // depends on.
            const int depth = int(open.size());
            // A copy, not a reference: entering a child appends to elements, which may move the
            // stored paths.
            const std::string parent_path = gauge_->elements[o.element].path;
            uint32_t child = 0;
            // A list that runs out of its region is closed like one that ended properly, so the
            // children already read are kept and the parent's remaining entries are still walked.
            if (!in_list(RecordRule::ElementTree, parent_path + ".children", "null", o.list, o.next, ListEntryBytes)) {
                open.pop_back();
                continue;
            }
            image_.read(o.list + ListEntryBytes * o.next, child);
            if (!child) {
                open.pop_back();
                continue;
            }
            // The position is advanced and the parent's index copied before enter is called,
            // because enter may push onto open and so invalidate the reference o.
            const uint32_t i = o.next++;
            const int parent = o.element;
            // Deep paths keep their first levels and their last step, so that a long chain
            // does not make every path as long as the chain.
            std::string path = parent_path + "->children[" + std::to_string(i) + "]";
            // The path is taken from the ancestor at depth ShownLevels / 2, and the number counts
            // the levels between it and the new child. If ShownLevels were 8, a child at depth 10
            // would show the path of the ancestor at depth 4, then "(5 levels)" for depths 5 to 9,
            // then its own index.
            if (depth > ShownLevels) {
                path = gauge_->elements[open[ShownLevels / 2].element].path + "->(" + std::to_string(depth - 1 - ShownLevels / 2) +
                       " levels)->children[" + std::to_string(i) + "]";
            }
            enter(child, path, parent, depth);
        }
    }

    // One element: read, checked and kept. Returns its index in the gauge's elements, or -1
    // when the walk cannot go into it.
    int visit(uint32_t address, const std::string& path, int parent, int depth) {
        // Only the common header is certain to be there at this point. The kind read from it
        // decides how large the record is, and the full size is checked further down.
        if (!inside(RecordRule::ElementTree, path, address, sizeof(ElementHeader))) return -1;
        // This also ends cycles: an element that appears among its own descendants is refused the
        // second time, so the walk stops after as many elements as there are distinct addresses.
        // The address is entered before the kind is checked, so an element refused for its kind
        // counts as seen too.
        if (!seen_.insert(address).second) {
            fault(RecordRule::ElementTree, path, "is an element that already stands in another list", true);
            return -1;
        }
        ElementInfo e;
        e.address = address;
        e.path = path;
        e.parent = parent;
        e.depth = depth;
        image_.read(address, e.header);
        const ElementHeader& h = e.header;
        if (h.kind != StaticImageKind && h.kind != NeedleKind) {
            fault(RecordRule::ElementTree, path + ".kind", "is " + std::to_string(h.kind) + ", neither 0 (static image) nor 1 (needle)", true);
            return -1;
        }
        e.needle = h.kind == NeedleKind;
        const uint32_t size = e.needle ? sizeof(NeedleElement) : sizeof(StaticImageElement);
        // The second check, now for the whole record of the kind found. Both kinds begin with the
        // same header, so the address stays the same and only the length grows.
        if (!inside(RecordRule::ElementTree, path, address, size)) return -1;
        writable(RecordRule::ElementTree, path, address, size);
        // Compared with the address the gauge list gave for this header, not with the local copy
        // of the header. A mismatch is reported, but the element is kept.
        if (Address(h.gauge) != gauge_->header_address) fault(RecordRule::ElementTree, path + ".gauge", "does not point at the gauge's header");

        if (h.previous_position.x || h.previous_position.y) fault(RecordRule::HostFields, path + ".previous_position", "is not (0, 0)");
        if (h.previous_element) fault(RecordRule::HostFields, path + ".previous_element", "is not null");

        // A needle's full record is kept in the model for later use. A static image is read into a
        // local only to check the fields behind the header.
        if (e.needle) {
            image_.read(address, e.record);
            walk_needle(e);
        } else {
            StaticImageElement s;
            image_.read(address, s);
            if (s.image) fault(RecordRule::HostFields, path + ".image", "is not null");
            if (!AllZero(s.image_state, sizeof s.image_state)) fault(RecordRule::HostFields, path + ".image_state", "is not all zero");
        }
        walk_failures(e);
        // Must come last: e is moved from here, so the needle and failure checks have to finish
        // first. The element's index is then the last one, and a parent's index is lower than
        // those of its children.
        gauge_->elements.push_back(std::move(e));
        return int(gauge_->elements.size()) - 1;
    }

    // Expects e.record to be read already. Fills e.scale with the points, and leaves it empty when
    // there is no scale or when its extent cannot be accepted.
    void walk_needle(ElementInfo& e) {
        const NeedleElement& n = e.record;
        const std::string& path = e.path;
        routine(RecordRule::ElementFields, path + ".value_callback", Address(reinterpret_cast<void*>(n.value_callback)), false);
        if (n.max_step < 0) fault(RecordRule::ElementFields, path + ".max_step", "is " + std::to_string(n.max_step) + "; a turn limit cannot be negative");
        if (n.source.binding[0] || n.source.binding[1]) fault(RecordRule::HostFields, path + ".source.binding", "is not zero");
        if (!AllZero(&n.source.value, sizeof n.source.value)) fault(RecordRule::HostFields, path + ".source.value", "is not zero");
        if (!AllZero(&n.source.previous_value, sizeof n.source.previous_value)) fault(RecordRule::HostFields, path + ".source.previous_value", "is not zero");
        if (!AllZero(n.host_words, sizeof n.host_words)) fault(RecordRule::HostFields, path + ".host_words", "are not zero");
        if (!AllZero(n.needle_state, sizeof n.needle_state)) fault(RecordRule::HostFields, path + ".needle_state", "is not all zero");

        // A null scale with a count of 0 is a needle without a scale and draws no fault. If only
        // one of the two is set, that is reported, and there are no points to check.
        if (!n.scale) {
            if (n.scale_count) fault(RecordRule::Scales, path + ".scale_count", "is " + std::to_string(n.scale_count) + " but scale is null");
            return;
        }
        if (n.scale_count == 0) {
            fault(RecordRule::Scales, path + ".scale_count", "is 0 but scale is not null");
            return;
        }
        const uint32_t base = Address(n.scale);
        // Checks the first point alone, so that base is known to lie in the image before its
        // region's end is asked for.
        if (!inside(RecordRule::Scales, path + ".scale", base, sizeof(ScalePoint))) return;
        // Multiplied in 64 bits, since a large count could wrap to a small size in 32. The test
        // below also comes before the resize, so a wild count ends in a fault and not in a huge
        // allocation.
        const uint64_t bytes = uint64_t(n.scale_count) * sizeof(ScalePoint);
        if (base + bytes > image_.region_end(base)) {
            fault(RecordRule::Scales, path + ".scale_count", "is " + std::to_string(n.scale_count) + ": so many points run past the end of " +
                  image_.place_of(base) + ", which holds " + std::to_string((image_.region_end(base) - base) / sizeof(ScalePoint)) +
                  " from " + Hex(base), true);
            return;
        }
        writable(RecordRule::Scales, path + ".scale", base, uint32_t(bytes));
        e.scale.resize(n.scale_count);
        for (uint32_t i = 0; i < n.scale_count; ++i) {
            image_.read(base + i * sizeof(ScalePoint), e.scale[i]);
            const ScalePoint& p = e.scale[i];
            const std::string at = path + "->scale[" + std::to_string(i) + "]";
            if (!std::isfinite(p.scale_value)) fault(RecordRule::Scales, at + ".scale_value", "is not a finite number", true);
            // Written as "not above" so that it also catches a NaN on either side, for which every
            // ordering comparison is false. Values of 0, 10, 10 give a fault at entry 2: equal
            // values are refused as well as falling ones.
            if (i && !(p.scale_value > e.scale[i - 1].scale_value))
                fault(RecordRule::Scales, at + ".scale_value", "is " + std::to_string(p.scale_value) + ", not above the entry before it", true);
            // A point equal to the pivot has no angle, so the comparison of directions is skipped
            // for it.
            if (p.point.x == n.header.position.x && p.point.y == n.header.position.y)
                fault(RecordRule::Scales, at + ".point", "lies on the pivot, so it gives no direction");
            else if (i) {
                const ScalePoint& q = e.scale[i - 1];
                // In float64: the differences of two int32 need 33 bits.
                const double px = n.header.position.x, py = n.header.position.y;
                const double a = std::atan2(q.point.y - py, q.point.x - px);
                const double b = std::atan2(p.point.y - py, p.point.x - px);
                // The remainder brings the difference into the range from -pi to pi, so angles on
                // the two sides of the wrap compare as equal: pi and -pi differ by 2 pi, which
                // becomes 0. Points 10 and 20 pixels to the right of the pivot both have angle 0
                // and are reported; points on opposite sides differ by pi and are not.
                if (std::fabs(std::remainder(a - b, 2 * 3.14159265358979323846)) < 1e-9)
                    fault(RecordRule::Scales, at + ".point", "lies in the same direction from the pivot as the entry before it");
            }
            if (!AllZero(p.point_state, sizeof p.point_state)) fault(RecordRule::HostFields, at + ".point_state", "is not zero");
        }
        // Compared only after the loop, when entry 0 has been read; the count is known to be at
        // least 1 here.
        if (n.reference.x != e.scale[0].point.x || n.reference.y != e.scale[0].point.y)
            fault(RecordRule::Scales, path + ".reference", "is " + Point(n.reference) + ", not the first scale point " + Point(e.scale[0].point));
    }

    // A null pointer means no failure list and is no fault. The entries read are kept in
    // e.failures without the closing one; if the list breaks off, those read so far remain.
    void walk_failures(ElementInfo& e) {
        if (!e.header.failures) return;
        e.failures_address = Address(e.header.failures);
        for (uint32_t i = 0;; ++i) {
            const std::string at = e.path + "->failures[" + std::to_string(i) + "]";
            FailureEntry f;
            const uint32_t entry = e.failures_address + FailureEntryBytes * i;
            if (!inside(RecordRule::FailureLists, at, entry, FailureEntryBytes) ||
                !in_list(RecordRule::FailureLists, e.path + ".failures", "{0, 0}", e.failures_address, i, FailureEntryBytes))
                return;
            image_.read(entry, f);
            // Both fields must be 0 to end the list. A key of 0 with some action is reported and
            // kept, and the reading goes on.
            if (f.failure_key == 0 && f.action == 0) return;
            if (f.failure_key == 0) fault(RecordRule::FailureLists, at + ".failure_key", "is 0 with an action of " + std::to_string(f.action));
            e.failures.push_back(f);
        }
    }

private:
    const ModuleImage& image_;
    GaugeModel& m_;
    GaugeInfo* gauge_ = nullptr;  // the gauge being walked
    // Holds addresses, not indexes, since indexes start again at 0 for each gauge.
    std::set<uint32_t> seen_;     // across gauges too: an element belongs to one tree
};

}  // namespace

// With -1 any fatal fault will do. With a gauge's index, faults of that gauge and of the module as
// a whole count, but not those of other gauges. The result points into faults, so it holds only
// while that list is unchanged; null means none was found.
const RecordFault* GaugeModel::first_fatal(int gauge) const {
    for (const RecordFault& f : faults)
        if (f.fatal && (gauge == -1 || f.gauge == -1 || f.gauge == gauge)) return &f;
    return nullptr;
}

// Names go first, so a gauge that is actually called "2" wins over the gauge at index 2. The
// result points into gauges.
const GaugeInfo* GaugeModel::find_gauge(const std::string& name) const {
    for (const GaugeInfo& g : gauges)
        if (g.gauge_name == name) return &g;
    // Accepts digits only, and at most nine of them: 999999999 fits an unsigned long of 32 bits,
    // so stoul cannot throw. Signs, spaces and the empty text are turned away here.
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    const size_t index = std::stoul(name);
    return index < gauges.size() ? &gauges[index] : nullptr;
}

GaugeModel WalkModule(const ModuleImage& image) {
    GaugeModel model;
    Walker(image, model).walk();
    return model;
}

// Reads the list up to its end entry, then checks its shape, then the boxes against the gauge's
// size. Faults are appended to the caller's list. Only a list that cannot be read to its end is
// fatal; the areas read before that are still returned.
MouseAreaInfo WalkMouseAreas(const ModuleImage& image, uint32_t address, int32_t width, int32_t height,
                             std::vector<RecordFault>& faults) {
    MouseAreaInfo info;
    info.address = address;
    auto fault = [&](const std::string& path, const std::string& what, bool fatal, RecordRule rule = RecordRule::MouseAreas) {
        faults.push_back({rule, path, what, fatal});
    };
    const uint32_t entry_bytes = sizeof(MouseArea);
    for (uint32_t i = 0;; ++i) {
        const std::string at = std::string(MouseAreasPath) + "[" + std::to_string(i) + "]";
        MouseArea a;
        if (!image.read(address + entry_bytes * i, a)) {
            fault(at, i ? "lies outside the module image" : "lies outside the readable module image", true);
            return info;
        }
        // The same limit as in_list sets for the module's other lists: entry i must end within the
        // region the list starts in, even if the bytes after it could be read.
        if (uint64_t(address) + uint64_t(i + 1) * entry_bytes > image.region_end(address)) {
            fault(MouseAreasPath, "has no kind-0 end: its " + std::to_string(i) + " entries run to the end of " + image.place_of(address), true);
            return info;
        }
        // The end entry is stored too, so the checks below can treat it as the last element.
        info.areas.push_back(a);
        if (a.area_kind == MouseListEnd) break;
    }
    // Shape: the whole gauge, its sub-areas, the closing entry, the end.
    const auto& v = info.areas;
    const int n = int(v.size());
    auto entry = [](int i) { return std::string(MouseAreasPath) + "[" + std::to_string(i) + "]"; };
    auto zero_box = [](const MouseArea& a) { return !a.box.x && !a.box.y && !a.box.width && !a.box.height; };
    // With fewer than three entries the first, the closing and the end entry would not be three
    // different ones, and n - 2 could fall on the first entry or below 0.
    if (n < 3) {
        fault(MouseAreasPath, "has " + std::to_string(n) + " entries; a list has at least the whole gauge, its closing entry and the end", false);
        return info;
    }
    if (v[0].area_kind != MouseWholeGauge) fault(entry(0) + ".area_kind", "is " + std::to_string(v[0].area_kind) + ", not 1 (the whole gauge)", false);
    if (!zero_box(v[0])) fault(entry(0) + ".box", "is not all zero: the whole gauge's size comes from its Background", false);
    if (v[0].cursor != -1) fault(entry(0) + ".cursor", "is " + std::to_string(v[0].cursor) + ", not -1", false);
    // The sub-areas are what lies between the first entry and the last two. With 5 entries these
    // are 1 and 2, while 3 closes the gauge and 4 ends the list; with 3 entries there are none.
    for (int i = 1; i < n - 2; ++i)
        if (v[i].area_kind != MouseSubArea) fault(entry(i) + ".area_kind", "is " + std::to_string(v[i].area_kind) + ", not 2 (a sub-area)", false);
    for (int i : {n - 2, n - 1}) {
        const MouseArea& a = v[i];
        const uint32_t want = i == n - 2 ? MouseWholeGaugeEnd : MouseListEnd;
        if (a.area_kind != want) fault(entry(i) + ".area_kind", "is " + std::to_string(a.area_kind) + ", not " + std::to_string(want), false);
        if (!zero_box(a)) fault(entry(i) + ".box", "is not all zero", false);
        if (a.cursor != -1) fault(entry(i) + ".cursor", "is " + std::to_string(a.cursor) + ", not -1", false);
        if (a.help_id || a.mouse_flags || a.event_id) fault(entry(i), "has a help_id, mouse_flags or event_id that is not 0", false);
    }
    for (int i = 0; i < n; ++i) {
        if (v[i].mouse_routine) fault(entry(i) + ".mouse_routine", "is not null; this host calls no mouse routine", false);
        if (v[i].routine_data) fault(entry(i) + ".routine_data", "is not null", false);
    }
    // Boxes are judged only for the sub-areas, because the other entries must have an all-zero
    // box, which would fail the size test.
    for (int i = 1; i < n - 2; ++i) {
        const MouseBox& b = v[i].box;
        // The size comes first, so a box gets one fault at most. The far edges are added in 64
        // bits: an x of 2147483647 with a width of 1 would overflow in 32. An edge may touch the
        // border: x 90 and width 10 fit a gauge 100 wide, width 11 does not.
        if (b.width <= 0 || b.height <= 0)
            fault(entry(i) + ".box", "is " + std::to_string(b.width) + " by " + std::to_string(b.height) + ": an area needs a size", false, RecordRule::MouseBoxes);
        else if (b.x < 0 || b.y < 0 || int64_t(b.x) + b.width > width || int64_t(b.y) + b.height > height)
            fault(entry(i) + ".box", "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + ", " +
                  std::to_string(b.height) + ") leaves the " + std::to_string(width) + " by " + std::to_string(height) + " gauge",
                  false, RecordRule::MouseBoxes);
    }
    return info;
}

// Names the field a byte offset falls in, for offsets counted from the start of the whole record.
// For the two element kinds that includes the common header, so the first field behind it does not
// start at 0.
std::string FieldAt(RecordKind kind, uint32_t offset) {
    struct Field {
        uint32_t offset;
        const char* name;
    };
    // Each record's fields where the framework lays them out.
#define FIELD(record, field) Field{uint32_t(offsetof(record, field)), #field}
    // The entries in each table must stand in ascending order of offset, because the search below
    // keeps the last one that matches.
    static const Field element[] = {FIELD(ElementHeader, kind), FIELD(ElementHeader, image_id), FIELD(ElementHeader, position),
                                    FIELD(ElementHeader, previous_position), FIELD(ElementHeader, image_origin),
                                    FIELD(ElementHeader, gauge), FIELD(ElementHeader, previous_element), FIELD(ElementHeader, children),
                                    FIELD(ElementHeader, failures), FIELD(ElementHeader, draw_flags),
                                    FIELD(ElementHeader, special_flags), FIELD(ElementHeader, reserved)};
    static const Field image[] = {FIELD(StaticImageElement, image), FIELD(StaticImageElement, image_state)};
    static const Field needle[] = {FIELD(NeedleElement, source.token), FIELD(NeedleElement, source.binding),
                                   FIELD(NeedleElement, source.value), FIELD(NeedleElement, source.previous_value),
                                   FIELD(NeedleElement, value_callback), FIELD(NeedleElement, host_words),
                                   FIELD(NeedleElement, reference), FIELD(NeedleElement, scale), FIELD(NeedleElement, scale_count),
                                   FIELD(NeedleElement, max_step), FIELD(NeedleElement, needle_state)};
    static const Field variable[] = {FIELD(ModuleVariable, token), FIELD(ModuleVariable, binding), FIELD(ModuleVariable, value),
                                     FIELD(ModuleVariable, previous_value)};
    static const Field scale[] = {FIELD(ScalePoint, point), FIELD(ScalePoint, scale_value), FIELD(ScalePoint, point_state)};
    static const Field failure[] = {FIELD(FailureEntry, failure_key), FIELD(FailureEntry, action)};
    static const Field mouse[] = {FIELD(MouseArea, area_kind), FIELD(MouseArea, box), FIELD(MouseArea, cursor),
                                  FIELD(MouseArea, help_id), FIELD(MouseArea, mouse_flags), FIELD(MouseArea, event_id),
                                  FIELD(MouseArea, mouse_routine), FIELD(MouseArea, routine_data)};
    static const Field header[] = {FIELD(GaugeHeader, header_version), FIELD(GaugeHeader, gauge_name), FIELD(GaugeHeader, elements),
                                   FIELD(GaugeHeader, on_query), FIELD(GaugeHeader, on_install), FIELD(GaugeHeader, on_initialize),
                                   FIELD(GaugeHeader, on_update), FIELD(GaugeHeader, on_generate), FIELD(GaugeHeader, on_draw),
                                   FIELD(GaugeHeader, on_kill), FIELD(GaugeHeader, reserved), FIELD(GaugeHeader, default_width),
                                   FIELD(GaugeHeader, host_fields)};
    static const Field linkage[] = {FIELD(ModuleLinkage, module_id), FIELD(ModuleLinkage, module_start),
                                    FIELD(ModuleLinkage, module_stop), FIELD(ModuleLinkage, module_flags),
                                    FIELD(ModuleLinkage, module_priority), FIELD(ModuleLinkage, module_version),
                                    FIELD(ModuleLinkage, gauges)};
    static const Field import[] = {FIELD(ImportEntry, import_id), FIELD(ImportEntry, import_pointer)};
#undef FIELD
    // Takes the last field that starts at or before the offset. With fields at 0, 4 and 12, offset
    // 7 gives the one at 4. No field's size is looked at, so padding goes to the field before it,
    // and an offset past the record to the last field.
    auto find = [offset](const Field* begin, const Field* end) -> const char* {
        const char* name = nullptr;
        for (const Field* f = begin; f != end; ++f)
            if (f->offset <= offset) name = f->name;
        return name;
    };
#define FIND(table) find(table, table + sizeof(table) / sizeof(table[0]))
    switch (kind) {
    // An offset within the common header is looked up in the shared table, one beyond it in the
    // table of the kind's own fields.
    case RecordKind::StaticImage: return offset < sizeof(ElementHeader) ? FIND(element) : FIND(image);
    case RecordKind::Needle: return offset < sizeof(ElementHeader) ? FIND(element) : FIND(needle);
    case RecordKind::Variable: return FIND(variable);
    case RecordKind::ScalePoint: return FIND(scale);
    case RecordKind::Failure: return FIND(failure);
    case RecordKind::MouseArea: return FIND(mouse);
    case RecordKind::Header: return FIND(header);
    case RecordKind::Linkage: return FIND(linkage);
    case RecordKind::ImportEntry: return FIND(import);
    }
#undef FIND
    // Reached only for a kind that has no case above.
    return "?";
}

// Finds the symbol for the record a fault path leads into. The result is empty when there are no
// symbols or when no known place matches the path.
std::string RecordName(const GaugeModel& model, uint32_t image_base, const ModuleSymbols& symbols, const std::string& path) {
    if (symbols.empty()) return "";
    // Each record the walk reached, by its path and its address.
    std::vector<std::pair<std::string, uint32_t>> places = {{"Linkage", model.linkage}, {"ImportTable", model.import_table}};
    for (const GaugeInfo& g : model.gauges) {
        places.push_back({g.path, g.header_address});
        for (const ElementInfo& e : g.elements) {
            places.push_back({e.path, e.address});
            if (e.failures_address) places.push_back({e.path + "->failures", e.failures_address});
            if (e.needle && e.record.scale) places.push_back({e.path + "->scale", uint32_t(uintptr_t(e.record.scale))});
        }
    }
    size_t longest = 0;
    std::string name;
    // A place matches when it is the whole path or is followed by ".", "[" or the "-" of "->", so
    // a name that merely begins with the same letters does not count. The longest match wins: for
    // a path ending in "->failures[2].action" the element matches as well, but its failure list is
    // nearer and gives the name.
    for (const auto& [place, address] : places) {
        const bool holds = path.rfind(place, 0) == 0 &&
                           (path.size() == place.size() || std::string(".[-").find(path[place.size()]) != std::string::npos);
        if (!holds || place.size() <= longest) continue;
        longest = place.size();
        // Symbols are looked up by distance from the image base, so the base must be the one the
        // model's addresses were read with. The name replaces that of a shorter match found
        // earlier.
        name = symbols.record_at(address - image_base);
    }
    return name;
}

// Adds the symbol in brackets for messages; without one the path comes back as it was.
std::string NamedPath(const GaugeModel& model, uint32_t image_base, const ModuleSymbols& symbols, const std::string& path) {
    const std::string name = RecordName(model, image_base, symbols, path);
    return name.empty() ? path : path + " (" + name + ")";
}

}  // namespace gaugehost
