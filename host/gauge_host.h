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
// The rules this host keeps, where the modules leave a choice to their host:
//
// Loading. Only what must be known before any of the module's code runs is read from the
//   file: it must be a 32-bit x86 DLL that exports `ImportTable` and `Linkage`, and every
//   DLL it imports, and theirs in turn, must be found the way the loader searches for a
//   plugin's dependencies (run/search_path.h), each function it imports exported there; an
//   import that cannot be resolved is named, DLL and function, before LoadLibrary. A DLL it
//   delay-loads is resolved too, where LoadLibrary looks at the first call (not the module's
//   own folder); what one lacks is reported by check but does not stop the load. Its records
//   are read from the loaded image, after the entry routine has run, as the simulator reads
//   them (a C++ constructor may fill a record in at load time): every record is walked from
//   the exports (gauge_model.h) before any other routine is called, every pointer read from
//   the module is checked to lie inside the module's image before it is followed, and a
//   broken record stops the host with its path.
//
// Gauges. One gauge of `Linkage.gauges` is driven: the first, unless chosen by its
//   gauge_name or its index from 0 (a name wins, so a gauge named "1" is found by name).
//   Only its records and the module's own (the exports, Linkage) must be unbroken. Reports
//   name its routines by the gauge's path, e.g. `Linkage.gauges[1]->on_update`.
//
// Services. The host's services table has 64 slots; slots 24 to 40 hold the services,
//   every other slot a trap that ends the process with the slot's number, since a call with
//   unknown arguments cannot be returned from. Every service is __stdcall and returns
//   nothing.
//
// Life order. start(): module_start, on_query, on_install (with the module's handle as
//   resource_handle), on_initialize. Each frame(): on_update, on_generate with phase 0,
//   on_draw. stop(): on_kill. unload(): module_stop, FreeLibrary. Module calls come from
//   one thread, so the services serve the host whose routine runs now (a panel holds several
//   hosts in one process), and crash reports blame that host's module.
//
// Variables. A store by token. Every token holds a float64 except the flag word 55, an
//   unsigned 32-bit integer written into the first four bytes of `value` with the other four
//   zero. A token never set reads 0. InitializeVariable marks the variable bound (binding
//   {1, 0}) and writes the current value; RefreshVariable, allowed on bound variables only,
//   moves `value` to `previous_value` and writes the current value. InstallElements binds
//   every needle's `source` the same way, and UpdateElements refreshes it just before the
//   needle's value routine runs.
//
// Pictures. InstallElements loads each element's bitmap by `image_id` from the module that
//   `resource_handle` names (it must be the module's own handle): in language 0x409, else
//   in the neutral language, else in any. Every uncompressed device-independent bitmap
//   Windows loads is drawn (1, 4, 8, 16, 24, 32 bits per pixel, either row order; see
//   read/bitmap.h). What a see-through element leaves out: in a palettised picture,
//   colour-table entry 0; in a true-colour picture, pure black (0, 0, 0), the colour of
//   entry 0 in our palettes. A missing or malformed bitmap stops the host;
//   the same test runs at load time, so the error comes before any routine of the module
//   but its entry routine runs. The Background's `image` points at a host image
//   record: a first word 'GHIM', then the pixel size (width, height). KillElements releases
//   the images and writes back to zero every host-managed field the host wrote: each
//   `image`, each needle's `source` but its token, and the gauge's own variables.
//
// Needles. UpdateElements walks the tree an element before its children. For each needle it
//   refreshes `source`, calls `value_callback`, and turns the value into an angle in
//   degrees, clockwise on screen, 0 drawing the image as stored:
//   - without a scale, the value is the angle;
//   - with a scale, each ScalePoint gives a direction: from the needle's `position` (the
//     pivot) towards `point`. A value is held to the scale's first and last scale_value;
//     between two entries the direction turns clockwise from the lower entry's direction to
//     the higher one's, in proportion to the value (linear in angle, by less than a full
//     turn). The angle is that direction measured clockwise from straight right, so needle
//     pictures point right as stored. `reference` plays no part in drawing.
//   - `max_step` > 0 limits each update's turn to that many degrees, taken the short way
//     round (a turn of exactly half a circle goes clockwise); 0 sets no limit. Needles start
//     at angle 0 when the tree is installed, and the first update is limited too.
//   - A value or angle that is NaN or infinite (an infinite value with a scale is held to the
//     scale's end instead) leaves the needle where it was.
//   - A failure set with fail(key) freezes every needle whose failure list names the key,
//     whatever the action: its value routine still runs each update, its angle stays.
//
// Size. A gauge is drawn at a scale across and a scale down (raster.h's Scale), each from
//   0.25 to 16. A scale K gives both. A width W in pixels gives the scale W / the Background's
//   width across, and a height H the scale H / its height down, for that axis alone; without
//   a height the scale down is the one across, so the Background keeps its proportions.
//   With neither scale nor width, a gauge driven on its own (render, sheet, click, bench,
//   play, view) is drawn at the Background's own size, its pictures pixel for pixel as they
//   are; a gauge placed on a panel is drawn at its header's default_width (Panels below), as
//   the simulator draws it (a default_width of 0 counts as the Background's width). A
//   size that makes a scale outside the range is refused, naming the widths that would do.
//   A frame side is the whole number of pixels nearest to side times scale, at least 1
//   (FrameSide), so a width W gives a frame exactly W wide.
//
// Drawing. DrawElements composites the tree in walk order, each element over the ones before
//   it, into a frame of the Background's size at the gauge's scale (Size above).
//   draw_flags bit 0 (1) draws the element at all; bit 1 (2) makes colour-table entry 0
//   see-through, else entry 0 is opaque black. Other bits are ignored. An element's pixel
//   `image_origin` sits on the gauge pixel `position`, centre on centre, and a needle is
//   turned about that point by its angle, with bilinear filtering, rounded to the nearest
//   level (raster.h). Shrunk (a scale below 1), a frame pixel shows the mean of the picture
//   over the gauge area it covers, four samples or more a gauge pixel, so that thin ticks and
//   lettering keep their weight and do not flicker as a needle turns; enlarged, each pixel
//   takes the one sample at its centre, and whole-number scales draw as they always have,
//   bit for bit. Any position, origin or angle a record can hold draws: a picture that
//   falls wholly outside the frame draws nothing. A frame of more than 256 MiB (64 Mi
//   pixels; a 4096 by 4096 Background up to scale 2) is refused, "frame of W x H at scale S
//   is larger than 256 MiB" (S as "0.72", or "0.72 x 1.5" when the two differ), and the host stops with that line, as for a broken record: a
//   32-bit host needs room for the frame, its PNG and the module besides.
//
// Time. The simulator updates its panels 18 times a second, and so does this host when it
//   plays a flight profile (gaugehost play, `--rate` for another rate): update n comes at
//   n / rate seconds after the profile's first row, every variable set to its profile value
//   then and every failure of a `fail:KEY` column on or off as the column says
//   (run/profile.h), and is on_update, then on_generate with phase 0. Before update 0 the
//   gauge is settled at the first row's values, as if it had been flying for a while. An
//   animation frame at time k / fps shows the gauge drawn (on_draw) after the latest update
//   at or before that time, the very picture `render` gives at that state.
//
// Mouse areas. InstallMouseAreas takes the list and the gauge's size, which must be the size
//   in the Background's image record; RegisterMouseAreas makes the list live,
//   UnregisterMouseAreas withdraws it. A click at gauge pixel (x, y) inside the gauge finds
//   the first sub-area in list order whose box holds it (x <= px < x + width, likewise y),
//   else the whole-gauge area. It reports that area's cursor, help id and event; an event is
//   sent when event_id is not 0 and mouse_flags is not 0. The view shows the hand over an
//   area whose cursor is not -1, the arrow elsewhere: it tells no other codes apart. The
//   areas scale with the gauge: a pixel (X, Y) of the frame drawn at scale (sx, sy), counted
//   from the frame's top-left pixel, reaches the gauge pixel under its centre,
//   (floor((X + 0.5) / sx), floor((Y + 0.5) / sy)) (GaugePixel). So at the edge of a box a
//   frame pixel is in the box when its centre is; every frame pixel reaches one gauge pixel,
//   boxes that meet in the gauge meet in the frame with neither gap nor overlap, and at a
//   whole-number scale K pixel (X, Y) reaches (X / K, Y / K), as it always has. A panel
//   pixel is a frame pixel once the gauge's place on the panel is taken off.
//
// Panels. A panel file (read/panel_file.h) places gauges of any modules on one background,
//   and run/panel_host.h drives them as one simulation: the panel's variables and failures,
//   and those the command line adds, are set in every gauge's store, so one value reaches
//   every gauge that reads it. Each placement runs in a loaded copy of its module of its own,
//   since a module's records are static and written by the host, and LoadLibrary hands out
//   the same module again for the same file: the first placement of a module file loads the
//   file itself, each later one a private copy in a folder of its own under the temporary
//   folder, with the same file name, beside copies of the DLLs it imports from the module's
//   own folder, so that a copy finds what the file finds). Reports name the file and the placement, e.g.
//   `..\dist\QEL_M9R.vor1.gau (placement 'vor1-small')`. A frame runs every placement's
//   update, generate and draw in list order; the panel is then composed: the background (a
//   colour, or a picture drawn at the top-left corner as it is, over black where it does not
//   reach), then each placement's frame over those before it in list order.
//   Size. A placement of width W shows its gauge at W / (Background width) times its size
//   across; with no width, at the header's default_width (the Background's width when that
//   is 0). With a height H the other axis takes H / (Background height) on its own, else the
//   width's factor. Its place is round(Bw * sx) by round(Bh * sy) pixels from its position.
//   The gauge is drawn at those factors (Size above), so its frame fills its place; a
//   factor outside 0.25 to 16, which check refuses, is drawn at the nearest one in range and
//   resized to its place by area averaging (draw/panel_draw.h).
//   Mouse. A panel pixel belongs to the last placement in list order whose place holds it,
//   and its gauge pixel is the one that holds the panel pixel's centre: gx = floor((px - x
//   + 0.5) / sx), likewise y, held to the gauge. The click is then the gauge's, as above.
//
// Failures of the module. A service that finds a wrong argument (not the gauge's root, an
//   unbound variable, a pointer outside the image) records it and returns without acting;
//   the routine that made the call then stops the host with that record.
//
// Calling contract. Every routine and value routine is called through a thunk that checks
//   the stack pointer (run/checked_call.h): each must remove exactly its own arguments, as
//   __stdcall does (on_install and on_generate one 32-bit argument, value routines one, the
//   other routines none, the entry routine three). One that does not is a contract fault
//   naming the routine and the bytes it left or took; the thunk restores the stack, so the
//   host goes on, and the fault stops the host after the routine like a wrong service call
//   (unless the caller asked only to collect them). The loader calls the entry routine, and
//   would hide a fault by keeping its own stack: told by the loader (its DLL notification)
//   that the module is mapped, the host puts the thunk in the loader's record of the entry
//   point for the process-attach call; other calls of it go straight through. The host keeps two equal services tables; calls
//   through a table other than the one bound now (rebind_services() swaps them, which the
//   checker does between frames) are a contract fault naming `ImportTable`: the module
//   must read ImportTable[0].import_pointer anew for every call. Module calls come from
//   one thread. What a routine gets from the host is only what the contract gives it: it is
//   called with no register but the stack pointer holding a value of the host's (eax holds
//   the routine's own address, the others zero), and each service is entered
//   through a gate (run/service_gate.h) that keeps the module's segment registers,
//   direction flag, x87 state and MXCSR from the host's code and gives them back on the
//   return, with eax, ecx, edx and xmm0 to xmm7 zero and the 1 KiB below the module's stack
//   pointer holding the stray-return trap. A broken module that uses a value the host left
//   behind so faults in its own code, and is blamed for it. A service called with the stack
//   pointer outside the thread's stack, or from another thread, is the calling routine's
//   crash, told before any of the host's code runs on that memory.
//
// Crashes and who is at fault. On a fault the host tells where it happened by address: in
//   the module's image, in gaugehost, in another DLL, or nowhere. The module is blamed when
//   the address lies in its image, or when one of its routines runs and the host's own
//   code does not: then the line names the routine by the record field it was reached
//   through, e.g. `Linkage.gauges[0]->on_update`, status 3. Execution at an address in no
//   image (a call through a null pointer) is blamed on the routine that runs, with where
//   in the module the call came from; so is a fault in gaugehost's image while a routine of
//   the module runs and no service does (the module jumped there), and a return through a
//   slot of its frame it never wrote (the stack below each call is filled with a trap that
//   says so). Each routine is called with no host value in its registers, and the segment
//   registers, direction flag and x87 and SSE control words are put back after it, and the
//   segments and direction flag at the start of every service, so that what a broken module
//   left does not fault the host's code later. A module that ends the process itself
//   (ExitProcess, TerminateProcess of its own process, exit, _exit, _Exit, abort, through its
//   import table) is told so, with the call and the routine, status 3; an abort after an
//   escaping C++ exception quotes what the module's C++ runtime wrote to stderr. A fault in
//   the host's own code while it serves a call of the module (a service, the drawing) is
//   the host's: "gaugehost itself crashed", status 5. An exception that ends the load is told
//   as the crash it is, named as in any routine (a breakpoint as much as an access
//   violation), by every command and by check's loads step alike: the loader would only fail
//   LoadLibrary with a number made from its code. One in the entry routine is the entry
//   routine's; one outside the module's code while the loader loads it (a broken import or
//   TLS directory) is the loader's. A LoadLibrary that fails without one names what Windows
//   says. The environment variable GAUGEHOST_TEST_HOST_FAULT makes DrawElements trip over a
//   null pointer, for the tests of this rule only.
//
// Reaching outside. A gauge needs nothing but the panel's services. The Windows functions that
//   reach files, the network, other processes, the registry or the clipboard, or that load
//   code by name, are one table (read/reach_table.h: DLL, name, kind, arguments). check's
//   outside-imports names each such import of the file, delay-loaded ones too, and
//   GetProcAddress and LoadLibrary*, which hide what follows: a warning, a failure under
//   --profile ours. Once LoadLibrary has loaded the module, its import address table and its
//   delay-load one are pointed at a thunk per watched function (run/reach_watch.h), and
//   GetProcAddress hands the module the thunk for a watched function, so that what the
//   delay-load helper or the module itself finds by name is watched too. Each call goes on
//   to the real function with the module's own arguments, and is told once per distinct
//   call, with a count: the routine that runs (with the builder's own name of the function
//   that made the call where the module keeps symbols), the function, its arguments as text
//   and what came of it, e.g. `Linkage.gauges[0]->on_install (Install) called
//   CreateFileW("C:\x\id_rsa", read): refused, Windows error 3: ...`. A call that the
//   system refuses, or that succeeds anywhere but in the module's own folder (a file there,
//   a DLL loaded from there), is a warning; GetProcAddress is told when it hands out a watched
//   function. The guarded commands print the warnings on stderr after their own output, one
//   line a call; check's life check reached-outside lists every call, and --strict fails its
//   warnings. The thunk keeps the calling contract (it removes what the function removes,
//   and gives the module back its flags, its registers and its last error), and the host's
//   own work in it, reading the arguments where their memory is readable and keeping the
//   tally, is host work: a fault inside the real function, called with the module's bad
//   arguments, is the routine's. Not watched: what the DLLs the module imports call in turn,
//   and a function reached by other means than its import entries and GetProcAddress.
//
// Time limits. Every routine, the entry routine included, has the same limit (run/guard.h:
//   20 s, the checker's own processes 10 s, view's gauge process 5 s; GAUGEHOST_TIME_LIMIT
//   for another): one that has not returned by then is reported as hung, status 4, and
//   only then; a crash is never reported as a hang.
//
// The guard. The commands marked `guarded` in the command table (tool/commands.cpp; view
//   has its frame server instead) and the checker's own process run the module's code in a
//   child process of the same program (run/guard.h), which shares with its parent the
//   routine it runs now. So a fault that leaves no stack to report from (a stack overflow, a
//   destroyed stack pointer) or a hang while the loader's lock is held still ends in the one
//   line naming the routine, with the same statuses. The child ends itself at its time
//   limit; the parent ends a child that could not, 2 s later, and reports the same hang.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/service_slots.h"
#include "read/gauge_model.h"
#include "read/module_image.h"
#include "draw/raster.h"
#include "run/guard.h"
#include "run/services.h"

namespace gaugehost {

// Bad input or a faulty module: one line, for the user.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr uint32_t FlagWordToken = 55;
// The draw_flags bits this host acts on; it ignores the others.
constexpr uint32_t DrawShownFlag = 1;       // the element is drawn
constexpr uint32_t DrawSeeThroughFlag = 2;  // colour-table entry 0 is left out where it is drawn

struct ServiceCall {
    int slot = 0;  // a PanelServiceSlot; ServiceName() names it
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
// throws HostError naming what is out of range. A panel's placement has its own
// (run/panel_host.h, ScaleOf), with default_width in place of 1.
Scale ResolveSize(const GaugeSize& size, int width, int height);
// The gauge pixel that frame pixel (x, y) of a gauge drawn at `scale` reaches.
PixelPoint GaugePixel(Scale scale, int x, int y);

struct ClickResult {
    bool inside = false;     // within the gauge
    bool live = false;       // mouse areas registered
    int area = -1;           // index in the mouse-area list
    MouseArea record{};
    bool sends_event = false;
};

// Names the routine of the module that runs now, for crash and hang reports; nests. The
// name must outlive the call.
class ModuleCall {
public:
    explicit ModuleCall(const std::string& routine);
    ~ModuleCall();

private:
    bool in_host_;  // whether the host's own code ran when the call began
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

// How a crash or hang in a module routine is reported before the process ends. The default
// prints one line to stderr.
using FatalReporter = std::function<void(const std::string& routine, const std::string& what, int status)>;
void SetFatalReporter(FatalReporter reporter);
void SetCallTimeLimit(double seconds);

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
    // itself, from SmallestScale to LargestScale each way.
    void set_size(const GaugeSize& size);
    void set_scale(Scale scale);
    Scale scale() const { return scale_; }

    // Records every service call with its arguments, and compares the module's records after
    // each of its routines with what they should hold, to catch the module writing them.
    void record_calls(bool on) { record_calls_ = on; }
    void watch_records(bool on) { watch_records_ = on; }

    // Which gauge of Linkage.gauges to drive: its gauge_name, or its index in decimal; empty
    // for the first. Takes effect at the next load().
    void choose_gauge(const std::string& choice) { choice_ = choice; }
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
    int gauge_index_ = 0;
    std::vector<void*> tables_[2];
    int bound_table_ = 0;
    bool stop_on_contract_faults_ = true;
    std::vector<ContractFault> contract_faults_;
    std::map<uint32_t, double> store_;
    std::set<uint32_t> failed_;
    void resolve_size();
    GaugeSize size_;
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
