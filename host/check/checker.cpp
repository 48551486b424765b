#include "checker.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "read/bitmap.h"
#include "gauge_host.h"
#include "read/gauge_model.h"
#include "read/module_image.h"

namespace gaugehost {

namespace {

enum class Status { Passed, Failed, Skipped };

struct Result {
    Status status = Status::Skipped;
    std::vector<std::string> details;
};

using Results = std::map<std::string, Result>;

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

const std::vector<CheckInfo> CheckTable = {
    {"module-format", "the file is a 32-bit x86 Windows DLL", false},
    {"exports", "ImportTable and Linkage are exported by name, as ordinals 1 and 2, and nothing else is", false},
    {"no-imports", "the module imports nothing: it reaches the host only through ImportTable", false},
    {"import-table", "ImportTable lists the panel services (0x0F) with null pointers and ends with {0, null}, in writable data", false},
    {"linkage", "Linkage has module id 0x13, start and stop routines in the module's code and a null-ended gauge list", false},
    {"gauge-header", "the gauge header is version 610, with a name, its seven routines in the module's code and a null reserved field", false},
    {"element-tree", "the elements form one tree from a static-image root, every list null-ended, each record once, in writable data", false},
    {"element-fields", "draw flags 1 for static images and 3 for needles, special flags and reserved 0, value routines in code, max_step not negative", false},
    {"host-fields-zero", "every host-managed field of the records reads zero as the module is loaded", false},
    {"scales", "each scale has scale_count ascending finite entries and no terminator, starts at its needle's reference, and gives each point a direction", false},
    {"failure-lists", "every failure list ends with {0, 0} and names a failure key in each entry before it", false},
    {"bitmaps", "every image_id names a bitmap resource in language 0x409 in the stored 8-bit, 256-colour, bottom-up format", false},
    {"palettes", "each picture keeps colour-table entry 0 black and in its corner, entries 1 to 127 colours and 128 to 255 black (or a grey ramp)", false},
    {"image-origins", "each image_origin lies inside its element's picture and each needle turns about a pixel of the gauge", false},
    {"default-width", "the header's default_width is the width of the Background picture", false},
    {"version-block", "a version resource (id 1, language 0x409) with the fixed signature, file type DLL, and the four strings under a declared translation", false},
    {"loads", "the module loads (its entry routine succeeds) and module_start returns", true},
    {"install", "query and install hand the host the root element, the module's handle, the mouse areas and the Background's size, in that order", true},
    {"mouse-areas", "the mouse-area list is the whole gauge, its sub-areas, a closing entry and an end entry, each laid out as required", true},
    {"mouse-boxes", "every mouse sub-area has a size and lies inside the gauge", true},
    {"initialize", "initialize binds the gauge's own variables before it initializes the tree", true},
    {"frames", "updates, generates and draws with ordinary values give every needle a finite value, each routine making its one call", true},
    {"hostile-values", "NaN, infinities, huge, tiny and negative values in every variable cause no fault, and ordinary values bring finite values back", true},
    {"records-unchanged", "the module writes none of its records during its life; they are the host's to write", true},
    {"kill", "kill withdraws the mouse areas and then the tree; module_stop returns and the module unloads", true},
};

void Fail(Results& r, const std::string& check, const std::string& detail) {
    r[check].status = Status::Failed;
    r[check].details.push_back(detail);
}

void Pass(Results& r, const std::string& check, const std::string& detail) {
    if (r[check].status == Status::Failed) return;
    r[check].status = Status::Passed;
    r[check].details = {detail};
}

void Skip(Results& r, const std::string& check, const std::string& detail) {
    r[check].status = Status::Skipped;
    r[check].details = {detail};
}

// ---------------------------------------------------------------------------------------
// The version block: a tree of {length, value length, type, key, value, children} blocks.

struct VersionBlock {
    std::string key;
    const uint8_t* value = nullptr;
    uint32_t value_bytes = 0;
    std::vector<VersionBlock> children;
};

bool ParseVersionBlock(const uint8_t* data, uint32_t size, VersionBlock& out, std::string& error, int depth = 0) {
    auto align = [](uint32_t n) { return (n + 3) & ~3u; };
    if (size < 6 || depth > 4) {
        error = "a block is cut short";
        return false;
    }
    uint16_t length, value_length, type;
    std::memcpy(&length, data, 2);
    std::memcpy(&value_length, data + 2, 2);
    std::memcpy(&type, data + 4, 2);
    if (length < 6 || length > size) {
        error = "a block's length " + std::to_string(length) + " leaves the resource";
        return false;
    }
    uint32_t at = 6;
    for (;; at += 2) {
        if (at + 2 > length) {
            error = "a block's key has no end";
            return false;
        }
        uint16_t c;
        std::memcpy(&c, data + at, 2);
        if (!c) break;
        out.key.push_back(c < 128 ? char(c) : '?');
    }
    at = align(at + 2);
    const uint32_t bytes = type == 1 ? value_length * 2u : value_length;
    if (at + bytes > length) {
        error = "block " + out.key + " has a value that leaves it";
        return false;
    }
    out.value = data + at;
    out.value_bytes = bytes;
    at = align(at + bytes);
    while (at + 6 <= length) {
        VersionBlock child;
        if (!ParseVersionBlock(data + at, length - at, child, error, depth + 1)) return false;
        uint16_t child_length;
        std::memcpy(&child_length, data + at, 2);
        out.children.push_back(std::move(child));
        at = align(at + child_length);
    }
    return true;
}

std::string Utf16(const uint8_t* p, uint32_t bytes) {
    std::string s;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t c = uint16_t(p[i] | p[i + 1] << 8);
        if (!c) break;
        s.push_back(c < 128 ? char(c) : '?');
    }
    return s;
}

void CheckVersion(const ModuleImage& image, Results& r) {
    const char* check = "version-block";
    auto res = image.resource(16, 1, 0x409);
    if (!res) {
        Fail(r, check, "no version resource with id 1 in language 0x409");
        return;
    }
    VersionBlock root;
    std::string error;
    if (!ParseVersionBlock(image.at(image.address_of_rva(res->rva), res->size), res->size, root, error)) {
        Fail(r, check, "VS_VERSION_INFO: " + error);
        return;
    }
    if (root.key != "VS_VERSION_INFO") Fail(r, check, "the root block is keyed '" + root.key + "', not VS_VERSION_INFO");
    uint32_t fixed[13] = {};
    if (root.value_bytes != 52) {
        Fail(r, check, "VS_VERSION_INFO holds " + std::to_string(root.value_bytes) + " bytes of fixed information, not 52");
        return;
    }
    std::memcpy(fixed, root.value, 52);
    if (fixed[0] != 0xFEEF04BD) Fail(r, check, "VS_VERSION_INFO.signature is " + Hex(fixed[0]) + ", not 0xFEEF04BD");
    if (fixed[1] != 0x00010000) Fail(r, check, "VS_VERSION_INFO.struct_version is " + Hex(fixed[1]) + ", not 0x10000");
    if (fixed[9] != 2) Fail(r, check, "VS_VERSION_INFO.file_type is " + std::to_string(fixed[9]) + ", not 2 (DLL)");
    std::set<std::string> translations;
    const VersionBlock* strings = nullptr;
    for (const VersionBlock& b : root.children) {
        if (b.key == "StringFileInfo" && !b.children.empty()) strings = &b.children[0];
        if (b.key == "VarFileInfo")
            for (const VersionBlock& t : b.children)
                if (t.key == "Translation")
                    for (uint32_t i = 0; i + 4 <= t.value_bytes; i += 4) {
                        char key[16];
                        std::snprintf(key, sizeof key, "%04x%04x", t.value[i] | t.value[i + 1] << 8, t.value[i + 2] | t.value[i + 3] << 8);
                        translations.insert(key);
                    }
    }
    if (!strings) {
        Fail(r, check, "StringFileInfo has no string table");
        return;
    }
    std::string table = strings->key;
    for (char& c : table) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!translations.count(table)) Fail(r, check, "StringFileInfo." + strings->key + " has no matching VarFileInfo.Translation");
    std::map<std::string, std::string> values;
    for (const VersionBlock& s : strings->children) values[s.key] = Utf16(s.value, s.value_bytes);
    for (const char* key : {"FileDescription", "FileVersion", "ProductName", "ProductVersion"})
        if (values[key].empty()) Fail(r, check, "StringFileInfo." + strings->key + "." + key + " is missing or empty");
    char version[64];
    std::snprintf(version, sizeof version, "file version %u.%u.%u.%u, \"%s\"", fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16,
                  fixed[3] & 0xFFFF, values["ProductName"].c_str());
    Pass(r, check, version);
}

// ---------------------------------------------------------------------------------------
// Checks of the file.

void CheckFile(const std::string& path, Results& r) {
    std::string error;
    auto image = ModuleImage::FromFile(path, error);
    if (!image) {
        Fail(r, "module-format", error);
        for (const CheckInfo& c : CheckTable)
            if (std::string(c.name) != "module-format") Skip(r, c.name, "not a 32-bit gauge module file");
        return;
    }
    Pass(r, "module-format", "32-bit x86 DLL, image " + std::to_string(image->size()) + " bytes");

    // Exports: by name, ordinals 1 and 2 from base 1, nothing else.
    std::string found;
    bool exports_ok = true;
    for (const Export& e : image->exports()) {
        found += (found.empty() ? "" : ", ") + (e.name.empty() ? "(no name)" : e.name) + "@" + std::to_string(e.ordinal);
        const bool wanted = (e.name == "ImportTable" && e.ordinal == 1) || (e.name == "Linkage" && e.ordinal == 2);
        if (!wanted) {
            exports_ok = false;
            if (e.name == "ImportTable" || e.name == "Linkage")
                Fail(r, "exports", "exports." + e.name + " has ordinal " + std::to_string(e.ordinal) + ", not " + (e.name == "Linkage" ? "2" : "1"));
            else
                Fail(r, "exports", "exports." + (e.name.empty() ? "@" + std::to_string(e.ordinal) : e.name) + " is exported; a gauge module exports only ImportTable and Linkage");
        }
    }
    for (const char* name : {"ImportTable", "Linkage"})
        if (!image->export_address(name)) {
            Fail(r, "exports", std::string("exports: no ") + name);
            exports_ok = false;
        }
    if (exports_ok) Pass(r, "exports", found);

    if (image->has_imports())
        Fail(r, "no-imports", "the import directory is not empty");
    else
        Pass(r, "no-imports", "no import directory");

    GaugeModel model = WalkModule(*image);
    const std::set<std::string> walked = {"import-table", "linkage", "gauge-header", "element-tree", "element-fields",
                                          "host-fields-zero", "scales", "failure-lists"};
    for (const RecordFault& f : model.faults)
        if (f.check != "exports") Fail(r, f.check, f.path + " " + f.what);
    static const GaugeInfo none;
    const GaugeInfo& gauge = model.gauges.empty() ? none : model.gauges[0];
    const bool reached_header = gauge.header_address != 0 && gauge.header.header_version == GaugeHeaderVersion;
    const bool reached_tree = !gauge.elements.empty();
    const RecordFault* fatal = model.first_fatal();
    const std::string why = fatal ? "not reached: " + fatal->path + " " + fatal->what : "not reached";
    auto settle = [&](const char* check, bool reached, const std::string& detail) {
        if (r[check].status == Status::Failed) return;
        if (reached)
            Pass(r, check, detail);
        else
            Skip(r, check, why);
    };
    int needles = 0, scales = 0, lists = 0;
    std::set<uint32_t> failure_lists;
    for (const ElementInfo& e : gauge.elements) {
        needles += e.needle;
        scales += !e.scale.empty();
        if (e.failures_address) failure_lists.insert(e.failures_address);
    }
    lists = int(failure_lists.size());
    settle("import-table", model.import_table != 0, "panel services entry, then {0, null}");
    settle("linkage", reached_header || gauge.header_address, "module id 0x13, one gauge");
    settle("gauge-header", reached_header, "\"" + gauge.gauge_name + "\", version 610");
    settle("element-tree", reached_tree, std::to_string(gauge.elements.size()) + " elements, " + std::to_string(needles) + " of them needles");
    settle("element-fields", reached_tree, "all " + std::to_string(gauge.elements.size()) + " elements");
    settle("host-fields-zero", reached_tree, "header, elements, sources, scales and ImportTable");
    settle("scales", reached_tree, std::to_string(scales) + " scale" + (scales == 1 ? "" : "s"));
    settle("failure-lists", reached_tree, std::to_string(lists) + " list" + (lists == 1 ? "" : "s"));

    // Pictures.
    int pictures = 0;
    int background_width = -1;
    for (const ElementInfo& e : gauge.elements) {
        const std::string at = e.path + ".image_id";
        auto res = image->resource(2, e.header.image_id, 0x409);
        if (!res) {
            Fail(r, "bitmaps", at + " " + Hex(e.header.image_id) + ": no bitmap resource with that id in language 0x409");
            continue;
        }
        BitmapInspection b = InspectBitmap(image->at(image->address_of_rva(res->rva), res->size), res->size);
        for (const std::string& m : b.malformed) Fail(r, "bitmaps", at + " " + Hex(e.header.image_id) + ": " + m);
        for (const std::string& d : b.departures) Fail(r, "bitmaps", at + " " + Hex(e.header.image_id) + ": " + d);
        if (!b.bitmap) continue;
        ++pictures;
        for (const std::string& p : PaletteFaults(*b.bitmap)) Fail(r, "palettes", at + " " + Hex(e.header.image_id) + ": " + p);
        const PixelPoint o = e.header.image_origin;
        if (o.x < 0 || o.y < 0 || o.x >= b.bitmap->width || o.y >= b.bitmap->height)
            Fail(r, "image-origins", e.path + ".image_origin (" + std::to_string(o.x) + ", " + std::to_string(o.y) + ") lies outside its " +
                 std::to_string(b.bitmap->width) + " by " + std::to_string(b.bitmap->height) + " picture");
        if (e.parent < 0) background_width = b.bitmap->width;
    }
    if (background_width > 0) {
        for (const ElementInfo& e : gauge.elements) {
            if (!e.needle) continue;
            auto res = image->resource(2, gauge.elements[0].header.image_id, 0x409);
            BitmapInspection b = InspectBitmap(image->at(image->address_of_rva(res->rva), res->size), res->size);
            const PixelPoint p = e.header.position;
            if (p.x < 0 || p.y < 0 || p.x >= b.bitmap->width || p.y >= b.bitmap->height)
                Fail(r, "image-origins", e.path + ".position (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") lies outside the gauge");
        }
        if (reached_header && gauge.header.default_width != uint32_t(background_width))
            Fail(r, "default-width", "Linkage.gauges[0]->default_width is " + std::to_string(gauge.header.default_width) +
                 ", but the Background picture is " + std::to_string(background_width) + " pixels wide");
    }
    settle("bitmaps", reached_tree, std::to_string(pictures) + " pictures");
    settle("palettes", reached_tree && pictures > 0, std::to_string(pictures) + " colour tables");
    settle("image-origins", reached_tree && pictures > 0, "every pivot inside its picture");
    settle("default-width", reached_header && background_width > 0, std::to_string(background_width) + " pixels");
    CheckVersion(*image, r);
}

// ---------------------------------------------------------------------------------------
// The child's life of the module. It writes lines of the form
//     begin CHECK              before the step of that check
//     result CHECK STATUS TEXT one line per finding
//     fatal ROUTINE|TEXT       a crash or hang, just before the process ends

void Emit(const std::string& check, const char* status, const std::string& text) {
    std::printf("result %s %s %s\n", check.c_str(), status, text.c_str());
    std::fflush(stdout);
}

std::string Call(const ServiceCall& c) {
    static const std::map<int, const char*> names = {
        {24, "QueryElements"}, {25, "InstallElements"}, {26, "InitializeElements"}, {27, "UpdateElements"},
        {28, "GenerateElements"}, {29, "DrawElements"}, {31, "KillElements"}, {32, "InstallMouseAreas"},
        {33, "RegisterMouseAreas"}, {34, "UnregisterMouseAreas"}, {38, "InitializeVariable"}, {40, "RefreshVariable"}};
    std::string s = names.count(c.slot) ? names.at(c.slot) : "slot " + std::to_string(c.slot);
    s += "(";
    for (size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + Hex(c.args[i]);
    return s + ")";
}

std::string Calls(const std::vector<ServiceCall>& calls) {
    std::string s;
    for (const ServiceCall& c : calls) s += (s.empty() ? "" : ", ") + Call(c);
    return s.empty() ? "no calls" : s;
}

bool Same(const std::vector<ServiceCall>& a, const std::vector<ServiceCall>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].slot != b[i].slot || a[i].args != b[i].args) return false;
    return true;
}

class Life {
public:
    explicit Life(const std::string& path) : path_(path) {}

    int run() {
        host_.record_calls(true);
        host_.watch_records(true);
        if (!step("loads", [&] {
                host_.load(path_);
                host_.module_start();
                Emit("loads", "passed", "loaded at " + Hex(host_.handle()) + ", module_start returned");
            }))
            return 0;
        root_ = host_.gauge().elements[0].address;
        header_ = host_.gauge().header_address;

        if (!step("install", [&] {
                calls().clear();
                host_.query();
                const std::vector<ServiceCall> query = calls();
                calls().clear();
                host_.install();
                const uint32_t list = host_.mouse_areas().address, size = host_.installed_size_address();
                expect("install", "on_query", query, {{24, {root_}}});
                expect("install", "on_install", calls(),
                       {{25, {root_, host_.handle()}}, {32, {list, header_, size}}, {33, {list, header_}}});
                pass("install", "QueryElements, InstallElements, InstallMouseAreas (" + std::to_string(host_.width()) + " by " +
                                    std::to_string(host_.height()) + "), RegisterMouseAreas");
            }))
            return 0;
        mouse_checks();

        if (!step("initialize", [&] {
                calls().clear();
                host_.initialize();
                const auto& c = calls();
                size_t bound = 0;
                while (bound < c.size() && c[bound].slot == 38) ++bound;
                for (size_t i = 0; i < bound; ++i) {
                    uint32_t token = 0;
                    host_.image().read(c[i].args[0], token);
                    tokens_.insert(token);
                }
                if (bound + 1 != c.size() || c[bound].slot != 26 || c[bound].args != std::vector<uint32_t>{root_})
                    fail("initialize", "on_initialize made " + Calls(c) + "; it should bind its variables, then InitializeElements(" + Hex(root_) + ")");
                pass("initialize", std::to_string(bound) + " variable" + (bound == 1 ? "" : "s") + " bound, then InitializeElements");
            }))
            return 0;
        for (const ElementInfo& e : host_.gauge().elements)
            if (e.needle) tokens_.insert(e.record.source.token);

        if (!step("frames", [&] {
                const double ordinary[] = {0, 1, 2, 30, 45, 90, 135, 180, 270, 359, 360, 1000, 25600, 32768};
                const uint32_t phases[] = {0, 1, 2, 0xFFFFFFFF};
                int frames = 0;
                for (double v : ordinary) {
                    set_all(v, v == 2 ? 8 : 0);
                    for (uint32_t phase : phases) {
                        one_frame(phase);
                        ++frames;
                    }
                    finite("frames", "with every variable at " + std::to_string(v));
                }
                pass("frames", std::to_string(frames) + " frames, values " + Values());
            }))
            return 0;

        if (!step("hostile-values", [&] {
                const double inf = std::numeric_limits<double>::infinity();
                const double hostile[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300, 5e-324, -0.0, -1, -360, 1e9};
                for (double v : hostile) {
                    set_all(v, 0xFFFFFFFF);
                    for (int i = 0; i < 3; ++i) host_.frame();
                }
                set_all(45, 0);
                host_.settle(100);
                finite("hostile-values", "after hostile values, with every variable back at 45");
                pass("hostile-values", "NaN, infinities, 1e300, denormal, -0, negative; then finite again");
            }))
            return 0;

        const auto& writes = host_.record_writes();
        for (const std::string& w : writes) Emit("records-unchanged", "failed", w);
        if (writes.empty()) Emit("records-unchanged", "passed", "no write to any record, through every routine so far");

        if (!step("kill", [&] {
                const uint32_t list = host_.mouse_areas().address;
                calls().clear();
                host_.stop();
                expect("kill", "on_kill", calls(), {{34, {list, header_}}, {31, {root_}}});
                host_.unload();
                pass("kill", "UnregisterMouseAreas, KillElements; module_stop returned; unloaded");
            }))
            return 0;
        // Writes made by kill itself.
        for (size_t i = writes_seen_; i < host_.record_writes().size(); ++i) Emit("records-unchanged", "failed", host_.record_writes()[i]);
        return 0;
    }

private:
    std::vector<ServiceCall>& calls() { return host_.calls(); }

    template <class F>
    bool step(const char* check, F&& f) {
        std::printf("begin %s\n", check);
        std::fflush(stdout);
        failed_ = false;
        try {
            f();
        } catch (const HostError& e) {
            Emit(check, "failed", e.what());
            return false;
        }
        writes_seen_ = host_.record_writes().size();
        return true;
    }

    void fail(const char* check, const std::string& text) {
        failed_ = true;
        Emit(check, "failed", text);
    }
    void pass(const char* check, const std::string& text) {
        if (!failed_) Emit(check, "passed", text);
    }

    void expect(const char* check, const char* routine, const std::vector<ServiceCall>& got, const std::vector<ServiceCall>& want) {
        if (!Same(got, want)) fail(check, std::string("Linkage.gauges[0]->") + routine + " made " + Calls(got) + "; expected " + Calls(want));
    }

    void mouse_checks() {
        std::map<std::string, std::vector<std::string>> found;
        for (const RecordFault& f : host_.mouse_faults()) found[f.check].push_back(f.path + " " + f.what);
        const size_t n = host_.mouse_areas().areas.size();
        for (const char* check : {"mouse-areas", "mouse-boxes"}) {
            for (const std::string& f : found[check]) Emit(check, "failed", f);
            if (found[check].empty())
                Emit(check, "passed", std::to_string(n) + " entries, " + std::to_string(n >= 3 ? n - 3 : 0) + " sub-areas");
        }
    }

    void set_all(double value, uint32_t flags) {
        for (uint32_t t : tokens_) host_.set(t, t == FlagWordToken ? double(flags) : value);
    }

    void one_frame(uint32_t phase) {
        calls().clear();
        host_.update();
        std::vector<ServiceCall> update = calls();
        std::vector<ServiceCall> kept;
        for (const ServiceCall& c : update)
            if (c.slot != 40) kept.push_back(c);
        expect("frames", "on_update", kept, {{27, {root_}}});
        calls().clear();
        host_.generate(phase);
        expect("frames", "on_generate", calls(), {{28, {root_, phase}}});
        calls().clear();
        host_.draw();
        expect("frames", "on_draw", calls(), {{29, {root_}}});
    }

    void finite(const char* check, const std::string& when) {
        for (const NeedleState& s : host_.needles())
            if (!std::isfinite(s.value)) fail(check, s.element->path + ".value_callback returned " + std::to_string(s.value) + " " + when);
    }

    std::string Values() {
        std::string s;
        for (const NeedleState& n : host_.needles()) {
            char b[32];
            std::snprintf(b, sizeof b, "%.4g", n.value);
            s += (s.empty() ? "" : ", ") + std::string(b);
        }
        return s;
    }

    std::string path_;
    GaugeHost host_;
    uint32_t root_ = 0, header_ = 0;
    std::set<uint32_t> tokens_;
    bool failed_ = false;
    size_t writes_seen_ = 0;
};

// Runs the child and folds its lines into the results.
void CheckLife(const std::string& path, Results& r) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" " + LifeCommand + " \"" + path + "\"";

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    CreatePipe(&read_end, &write_end, &sa, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        CloseHandle(read_end);
        CloseHandle(write_end);
        for (const CheckInfo& c : CheckTable)
            if (c.in_child) Skip(r, c.name, "could not start the checking process (Windows error " + std::to_string(GetLastError()) + ")");
        return;
    }
    CloseHandle(write_end);

    std::string output;
    const DWORD started = GetTickCount();
    bool timed_out = false;
    for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available) {
            char buffer[4096];
            DWORD got = 0;
            if (ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) output.append(buffer, got);
            continue;
        }
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            // Drain what is left.
            char buffer[4096];
            DWORD got = 0;
            while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available &&
                   ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
                output.append(buffer, got);
            break;
        }
        if (GetTickCount() - started > 120000) {
            TerminateProcess(pi.hProcess, 4);
            timed_out = true;
            break;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(read_end);

    std::string current, fatal;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string l = output.substr(at, end - at);
        at = end + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.rfind("begin ", 0) == 0) {
            current = l.substr(6);
        } else if (l.rfind("result ", 0) == 0) {
            const size_t a = l.find(' ', 7), b = a == std::string::npos ? a : l.find(' ', a + 1);
            if (b == std::string::npos) continue;
            const std::string check = l.substr(7, a - 7), status_word = l.substr(a + 1, b - a - 1), text = l.substr(b + 1);
            if (status_word == "passed")
                Pass(r, check, text);
            else if (status_word == "failed")
                Fail(r, check, text);
            else
                Skip(r, check, text);
        } else if (l.rfind("fatal ", 0) == 0) {
            fatal = l.substr(6);
        }
    }
    if (timed_out && fatal.empty()) fatal = "hung, and was ended after 120 s";
    if (!fatal.empty() || status != 0) {
        if (fatal.empty()) fatal = "the checking process ended with status " + std::to_string(status);
        if (current.empty()) current = "loads";
        Fail(r, current, fatal);
        bool after = false;
        for (const CheckInfo& c : CheckTable) {
            if (!c.in_child) continue;
            if (c.name == current) {
                after = true;
                continue;
            }
            if (after && r.find(c.name) == r.end()) Skip(r, c.name, "not run: the module failed in " + current);
        }
    }
    for (const CheckInfo& c : CheckTable)
        if (c.in_child && r.find(c.name) == r.end()) Skip(r, c.name, "not run: an earlier step failed");
}

}  // namespace

void ListChecks() {
    for (const CheckInfo& c : CheckTable) std::printf("%-18s %s\n", c.name, c.description);
}

int RunChecks(const std::vector<std::string>& modules, bool only_failed) {
    bool all = true;
    for (const std::string& path : modules) {
        Results r;
        CheckFile(path, r);
        {
            // Only run the module when the host can drive it at all.
            std::string error;
            auto image = ModuleImage::FromFile(path, error);
            const GaugeModel model = image ? WalkModule(*image) : GaugeModel{};
            const RecordFault* fatal = image ? model.first_fatal() : nullptr;
            if (!image || fatal) {
                for (const CheckInfo& c : CheckTable)
                    if (c.in_child) Skip(r, c.name, image ? "not run: broken record " + fatal->path + " " + fatal->what : "not run: not a gauge module");
            } else {
                CheckLife(path, r);
            }
        }
        int passed = 0, failed = 0, skipped = 0;
        std::printf("%s\n", path.c_str());
        for (const CheckInfo& c : CheckTable) {
            const Result& res = r[c.name];
            const char* word = res.status == Status::Passed ? "passed" : res.status == Status::Failed ? "FAILED" : "skipped";
            (res.status == Status::Passed ? passed : res.status == Status::Failed ? failed : skipped)++;
            if (only_failed && res.status != Status::Failed) continue;
            for (size_t i = 0; i < std::max<size_t>(1, res.details.size()); ++i)
                std::printf("  %-8s %-18s %s\n", i ? "" : word, i ? "" : c.name, res.details.empty() ? "" : res.details[i].c_str());
        }
        std::printf("  %d passed, %d failed, %d skipped\n", passed, failed, skipped);
        all &= failed == 0 && skipped == 0;
    }
    std::fflush(stdout);
    return all ? 0 : 1;
}

int RunLife(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "gaugehost: %s wants one module\n", LifeCommand);
        return 2;
    }
    const char* limit = std::getenv("GAUGEHOST_TIME_LIMIT");
    SetCallTimeLimit(limit && std::atof(limit) > 0 ? std::atof(limit) : 10);
    SetFatalReporter([](const std::string& routine, const std::string& what, int) {
        std::printf("fatal %s%s%s\n", what.c_str(), routine.empty() ? "" : " in ", routine.c_str());
        std::fflush(stdout);
    });
    Life life(argv[0]);
    return life.run();
}

}  // namespace gaugehost
