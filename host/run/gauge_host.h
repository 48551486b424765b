// The stand-in panel host: loads a gauge module, binds its panel services, drives the gauge
// through its life, draws it, answers clicks on it, and tells what is wrong with it.
//
// Usage:
//     gaugehost::GaugeHost host;
//     host.set(84, 135.0);            // variable store, before or during the life
//     host.load("QEL_M9R.vor1.gau");  // throws HostError with one line on bad input
//     host.start();                   // query, install, initialize
//     host.settle();                  // frames until no needle moves
//     WritePng(host.picture(), "vor1.png");
//     host.stop();                    // kill
//
// The rules it keeps are host/rules.md, one section a rule; where a comment here says "Size
// above" or "Panels", it means that book's section.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "draw/raster.h"
#include "format/host_error.h"
#include "read/gauge_model.h"
#include "read/module_image.h"

namespace gaugehost {

// The draw_flags bits this host acts on; it ignores the others.
constexpr uint32_t DrawShownFlag = 1;       // the element is drawn
constexpr uint32_t DrawSeeThroughFlag = 2;  // colour-table entry 0 is left out where it is drawn

struct ServiceCall {
    int slot = 0;  // a PanelServiceSlot; ServiceName() names it (run/services.h)
    std::vector<uint32_t> args;
};

struct NeedleState {
    const ElementInfo* element = nullptr;
    double value = 0;     // what value_callback last returned
    double angle = 0;     // degrees, clockwise; where the needle is drawn
    bool frozen = false;  // by a failure
    int updates = 0;      // since the tree was installed
    // The failure key that froze the needle at its first update, 0 when none did: it then
    // stands at angle 0, as installed, until the failure is cleared.
    uint32_t frozen_from_start = 0;
};

// How large a gauge is drawn (Size above); ResolveSize turns it into a Scale.
struct GaugeSize {
    double scale = 0;     // both ways; 0 when none is given
    int width = 0;        // frame pixels across; 0 when none is given
    int height = 0;       // frame pixels down, scaling that way alone; 0 when none is given
    bool operator==(const GaugeSize&) const = default;
};
constexpr double SmallestScale = 0.25, LargestScale = 16;
// "0.25 to 16", as every message and help line gives the range.
std::string ScaleRange();

// The scale `size` gives a gauge whose Background is width x height (1 when it gives none);
// throws HostError naming what is out of range, from SmallestScale to `largest`. ScaleOfSize
// is the same scale, in range or not, for judging one without drawing it. A panel's
// placement asks for its size as a gauge alone does (run/panel_geometry.h, PlacementSize).
Scale ResolveSize(const GaugeSize& size, int width, int height, double largest = LargestScale);
Scale ScaleOfSize(const GaugeSize& size, int width, int height);
// Whether a gauge is drawn at `scale`: each way from SmallestScale to LargestScale.
bool InScaleRange(Scale scale);
// The gauge pixel that frame pixel (x, y) of a gauge drawn at `scale` reaches.
PixelPoint GaugePixel(Scale scale, int x, int y);

struct ClickResult {
    bool inside = false;     // within the gauge
    bool live = false;       // mouse areas registered
    int area = -1;           // index in the mouse-area list
    MouseArea record{};
    bool sends_event = false;
};

// A breach of the calling contract that the host survives but the simulator might not.
struct ContractFault {
    enum class Kind {
        Stack,          // a routine left the stack pointer off: it did not remove exactly its own arguments
        ServicesTable,  // a call came through a services table the host had replaced
    };
    Kind kind;
    std::string routine;  // the routine at fault by its record path, or `ImportTable`
    std::string what;     // one line naming the routine and the fault
};

class GaugeHost {
public:
    GaugeHost();
    ~GaugeHost();
    GaugeHost(const GaugeHost&) = delete;
    GaugeHost& operator=(const GaugeHost&) = delete;

    // Variable store and failures; may change at any time.
    void set(uint32_t token, double value) { store_[token] = value; }
    double get(uint32_t token) const;
    void fail(uint32_t key, bool failed = true);
    // How large the gauge is drawn: takes effect when the Background is installed, or at
    // once after; a size out of range throws HostError then. set_scale() gives the scale
    // itself, from SmallestScale to LargestScale each way; set_size() to `largest` (view's is
    // smaller).
    void set_size(const GaugeSize& size, double largest = LargestScale);
    void set_scale(Scale scale);
    Scale scale() const { return scale_; }

    // Records every service call with its arguments, and compares the module's records after
    // each of its routines with what they should hold, to catch the module writing them.
    void record_calls(bool on) { record_calls_ = on; }
    void watch_records(bool on) { watch_records_ = on; }

    // Which gauge of Linkage.gauges to drive: its gauge_name, or its index in decimal, a name
    // winning (GaugeModel::find_gauge); empty for the first. choose_gauge_at() takes one
    // chosen already, by its index. Either takes effect at the next load().
    void choose_gauge(const std::string& choice) {
        choice_ = choice;
        chosen_index_ = -1;
    }
    void choose_gauge_at(int index) {
        choice_.clear();
        chosen_index_ = index;
    }
    // Loads the module at `path`; reports name it `shown` when given (a private copy is named
    // as the file it was copied from).
    void load(const std::string& path, const std::string& shown = "");
    // start() is these four in order; the checker takes them one at a time.
    void start();
    void module_start();
    void query();
    void install();
    void initialize();
    void frame();
    void update();
    void generate(uint32_t phase);
    void draw();
    // Binds a second, equal services table in place of the one bound now, so that calls
    // still arriving through the old one show a module that keeps its own copy of it. The
    // checker calls it between frames.
    void rebind_services();
    // Frames until no needle moves, at most `limit`; returns how many ran.
    int settle(int limit = 1000);
    void stop();
    void unload();

    const std::string& path() const { return path_; }
    const ModuleImage& image() const { return *image_; }
    const GaugeModel& model() const { return model_; }
    // A record's path as reports show it: with the builder's own name of the record beside it
    // where the module keeps symbols, `Linkage.gauges[0]->elements[0]->children[0] (Needle)`.
    std::string named(const std::string& path) const;
    const ModuleSymbols& symbols() const { return symbols_; }
    // The gauge this host drives, of those Linkage.gauges lists.
    const GaugeInfo& gauge() const { return model_.gauges[gauge_index_]; }
    uint32_t handle() const;
    bool started() const { return started_; }
    int width() const { return background_w_; }
    int height() const { return background_h_; }
    const Canvas& picture() const { return canvas_; }
    // What DrawElements draws, bottom first, as the needles stand now.
    std::vector<Layer> layers() const;
    std::vector<NeedleState> needles() const;
    // The tokens the gauge reads: each needle's source, and each variable it bound itself.
    std::set<uint32_t> read_tokens() const;
    // A click at gauge pixel (x, y); click_frame() at pixel (x, y) of the frame as drawn.
    ClickResult click(int x, int y) const;
    ClickResult click_frame(int x, int y) const;
    const MouseAreaInfo& mouse_areas() const { return mouse_; }
    // What breaks the rules of the mouse-area list that InstallMouseAreas received.
    const std::vector<RecordFault>& mouse_faults() const { return mouse_faults_; }
    std::vector<ServiceCall>& calls() { return calls_; }
    // What the module did wrong in its service calls, in order.
    const std::vector<std::string>& faults() const { return faults_; }
    // Breaches of the calling contract, in order, each kind once per routine. By default the
    // first stops the host like a wrong service call; with `stop` false they are only
    // collected, for the checker to judge.
    const std::vector<ContractFault>& contract_faults() const { return contract_faults_; }
    void stop_on_contract_faults(bool stop) { stop_on_contract_faults_ = stop; }
    // The writes the module made to its own records, when watching them.
    const std::vector<std::string>& record_writes() const { return writes_; }
    // The address of the size that InstallMouseAreas received, and the size there.
    uint32_t installed_size_address() const { return size_address_; }

    // Service entry points, reached through the table the module holds.
    struct Services;

private:
    friend struct Services;
    struct Element {
        const ElementInfo* info = nullptr;
        Sprite sprite;
        int width = 0, height = 0;
        NeedleState state;
        std::string routine;  // how crash reports name its value routine
    };
    struct HostImage {
        uint32_t first_word = 0x4D494847;  // 'GHIM'
        PixelPoint size{};
    };
    struct Watched {
        uint32_t address;
        uint32_t size;
        RecordKind kind;
        std::string path;
        std::vector<uint8_t> expected;
    };

    void require_loaded(const char* what) const;
    // Makes this host the one the services serve and crash reports blame, when another host
    // of the process was (a panel holds several).
    void activate();
    static GaugeHost* active_;
    // The two services tables (0 and 1: equal, but for which one a call comes through), and
    // whose calls they serve: the one host that serves them now (services.cpp).
    static std::vector<void*> services_table(int table);
    void serve();
    void stop_serving();  // when this host serves them
    // load()'s steps once LoadLibrary has loaded the module (run/load.cpp).
    void read_loaded(const std::string& given);
    // Stops the host on a fatal fault of the module or of the driven gauge.
    void require_walked(const std::string& given);
    void bind(const std::string& entry_fault);
    void make_elements();
    // Calls a routine of the module of `count` (0 or 1) arguments, checking the stack.
    void call_module(const std::string& routine, const void* address, uint32_t count = 0, uint32_t argument = 0);
    void contract_fault(ContractFault::Kind kind, const std::string& routine, const std::string& what);
    void bind_services(int table);
    void check_faults(const std::string& routine);
    void fault(const std::string& what);
    bool is_root(ElementHeader* root, const char* service);
    Bitmap load_bitmap(const ElementInfo& e) const;

    // Writes to the module's records go through here, so that watching them can tell the
    // host's writes from the module's.
    void write(uint32_t address, const void* data, uint32_t size);
    template <class T>
    void write_field(uint32_t address, const T& value) {
        write(address, &value, sizeof(T));
    }
    void write_value(uint32_t variable_address, uint32_t token);
    void bind_variable(uint32_t address, uint32_t token);
    void watch(uint32_t address, uint32_t size, RecordKind kind, const std::string& path);
    void watch_loaded_records();
    void compare_watched(const std::string& routine);

    void install_elements(ElementHeader* root, uint32_t resource_handle);
    void update_elements(ElementHeader* root);
    void draw_elements(ElementHeader* root);
    void kill_elements(ElementHeader* root);
    void install_mouse_areas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size);
    void initialize_variable(ModuleVariable* variable);
    void refresh_variable(ModuleVariable* variable);
    double needle_value(const Element& e);
    void turn_needle(Element& e, double value);
    double needle_angle(const Element& e, double value) const;

    std::string path_;
    void* module_ = nullptr;
    std::unique_ptr<ModuleImage> image_;
    GaugeModel model_;
    ModuleSymbols symbols_;  // the builder's own names, empty when the module keeps none
    std::string choice_;
    int chosen_index_ = -1;  // choose_gauge_at()'s; -1 when none
    int gauge_index_ = 0;
    std::vector<void*> tables_[2];
    int bound_table_ = 0;
    bool stop_on_contract_faults_ = true;
    std::vector<ContractFault> contract_faults_;
    std::map<uint32_t, double> store_;
    std::set<uint32_t> failed_;
    void resolve_size();
    GaugeSize size_;
    double largest_ = LargestScale;  // of set_size()
    bool size_given_ = false;  // set_size(), resolved at install; else set_scale()'s
    Scale scale_;
    bool record_calls_ = false;
    bool watch_records_ = false;
    bool started_ = false;
    bool installed_ = false;
    bool mouse_installed_ = false;
    bool mouse_live_ = false;

    std::vector<Element> elements_;
    std::unique_ptr<HostImage> background_image_;
    int background_w_ = 0, background_h_ = 0;
    Canvas canvas_;
    MouseAreaInfo mouse_;
    std::vector<RecordFault> mouse_faults_;
    size_t reported_ = 0;            // faults_ already thrown
    uint32_t size_address_ = 0;
    std::set<uint32_t> bound_;       // variables InitializeVariable bound
    std::vector<uint32_t> own_;      // the same, in order
    std::vector<ServiceCall> calls_;
    std::vector<std::string> faults_;
    std::vector<std::string> writes_;
    std::vector<Watched> watched_;
};

}  // namespace gaugehost
