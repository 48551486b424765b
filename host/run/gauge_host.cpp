// The host's own part of the gauge's life: the life calls, the variable store, and the work
// the services do on the element tree and the mouse areas.
#include "run/gauge_host.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "read/text.h"
#include "run/checked_call.h"
#include "run/crash.h"

namespace gaugehost {

namespace {

constexpr double Pi = 3.14159265358979323846;

// fmod keeps the sign of its dividend, so a negative angle needs one more turn: -450 becomes -90,
// then 270.
double Normalize(double angle) {
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    return a;
}

}  // namespace

GaugeHost* GaugeHost::active_ = nullptr;

GaugeHost::GaugeHost() : tables_{services_table(0), services_table(1)} {}

// The module goes first, so any code it runs while unloading still runs before this host stops
// serving. Clearing active_ keeps it from pointing at a destroyed host.
GaugeHost::~GaugeHost() {
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    stop_serving();
    if (active_ == this) active_ = nullptr;
}

// call_module comes here before every call, so the usual case, already active, returns at once.
// The image is optional here because a host may become active before it has one.
void GaugeHost::activate() {
    if (active_ == this) return;
    active_ = this;
    serve();
    BlameModule(Shown(path_));
    if (image_) BlameModuleImage(image_->base(), image_->size());
}

// A token that was never set reads as 0 and is not added to the store.
double GaugeHost::get(uint32_t token) const {
    auto it = store_.find(token);
    return it == store_.end() ? 0.0 : it->second;
}

void GaugeHost::fail(uint32_t key, bool failed) {
    if (failed)
        failed_.insert(key);
    else
        failed_.erase(key);
}

namespace {

// NaN fails both comparisons, so it counts as out of range.
bool InRange(double k, double largest = LargestScale) { return k >= SmallestScale && k <= largest; }

// "from 63 to 4000 pixels" for a side of 250.
std::string SidesInRange(int side, double largest) {
    // Rounds inwards at both ends, so that the sides named are themselves accepted: a side of 101
    // has its lower limit at 25.25 pixels and is told 26.
    return "from " + std::to_string(int(std::ceil(side * SmallestScale))) + " to " + std::to_string(int(side * largest)) + " pixels";
}

}  // namespace

std::string ScaleRange() { return ScaleText(SmallestScale) + " to " + ScaleText(LargestScale); }

// A width wins over a scale, and without a height y follows x. On a 200 x 200 Background, width
// 300 and height 100 give 1.5 across and 0.5 down, while width 300 alone gives 1.5 both ways.
Scale ScaleOfSize(const GaugeSize& z, int width, int height) {
    Scale k;
    if (z.width) k.x = double(z.width) / width;
    else if (z.scale) k.x = z.scale;
    k.y = z.height ? double(z.height) / height : k.x;
    return k;
}

Scale ResolveSize(const GaugeSize& z, int width, int height, double largest) {
    const std::string range = " (a gauge is drawn from " + ScaleText(SmallestScale) + " to " + ScaleText(largest) + " times its size)";
    const Scale k = ScaleOfSize(z, width, height);
    if (z.width && !InRange(k.x, largest))
        throw HostError("a width of " + std::to_string(z.width) + " pixels is " + ScaleText(k.x) + " times the Background's " +
                        std::to_string(width) + ": a width " + SidesInRange(width, largest) + " will do" + range);
    // A given width has passed the test above, so a failure here comes from the scale itself. The
    // y scale is tested only with a height, since otherwise it equals x.
    if (!InRange(k.x, largest))
        throw HostError("scale " + ScaleText(k.x) + " is not a number from " + ScaleText(SmallestScale) + " to " + ScaleText(largest));
    if (z.height && !InRange(k.y, largest))
        throw HostError("a height of " + std::to_string(z.height) + " pixels is " + ScaleText(k.y) + " times the Background's " +
                        std::to_string(height) + ": a height " + SidesInRange(height, largest) + " will do" + range);
    return k;
}

bool InScaleRange(Scale scale) { return InRange(scale.x) && InRange(scale.y); }

PixelPoint GaugePixel(Scale scale, int x, int y) {
    // Maps the centre of the frame pixel: at scale 2, pixels 0 and 1 both reach 0, and at scale
    // 0.5 pixel 1 reaches 3. floor keeps -1 outside the gauge, where truncation would bring it to
    // 0. The clamp comes before the cast because converting a double beyond int32_t is undefined.
    auto reach = [](int at, double k) { return int32_t(std::clamp(std::floor((at + 0.5) / k), -2147483648.0, 2147483647.0)); };
    return {reach(x, scale.x), reach(y, scale.y)};
}

void GaugeHost::set_size(const GaugeSize& size, double largest) {
    size_ = size;
    largest_ = largest;
    size_given_ = true;
    // Before the install the Background's size is unknown, so the request is only kept, and
    // install() resolves it.
    if (installed_) resolve_size();
}

// Checks before it stores, so a refused scale leaves the old one in place. Clearing size_given_
// keeps a later install from replacing this scale with an earlier set_size().
void GaugeHost::set_scale(Scale scale) {
    if (!InRange(scale.x) || !InRange(scale.y))
        throw HostError("scale " + ScaleText(scale) + " is not a number from " + ScaleRange());
    scale_ = scale;
    size_given_ = false;
}

// Rethrows with the module's name in front, since ResolveSize knows only numbers. When it throws,
// scale_ keeps its former value.
void GaugeHost::resolve_size() {
    if (!size_given_) return;
    try {
        scale_ = ResolveSize(size_, background_w_, background_h_, largest_);
    } catch (const HostError& e) {
        throw HostError(Shown(path_) + ": " + e.what());
    }
}

uint32_t GaugeHost::handle() const { return Address(module_); }

void GaugeHost::require_loaded(const char* what) const {
    if (!module_) throw HostError(std::string(what) + " needs a loaded module");
}

void GaugeHost::fault(const std::string& what) { faults_.push_back(what); }

// faults_ only grows here, and reported_ marks how much of it has been dealt with. The first new
// fault is thrown. Any others that came with it count as reported too, but stay readable through
// faults().
void GaugeHost::check_faults(const std::string& routine) {
    if (faults_.size() > reported_) {
        const std::string& first = faults_[reported_];
        reported_ = faults_.size();
        // Leaves out the "during" part when the fault's text already begins with the routine's
        // name.
        throw HostError(Shown(path_) + ": " + first + (first.rfind(routine, 0) == 0 ? std::string() : " (during " + routine + ")"));
    }
}

// The early return also skips fault(), so a routine that breaks the contract in every frame is
// listed once and stops the host at most once.
void GaugeHost::contract_fault(ContractFault::Kind kind, const std::string& routine, const std::string& what) {
    for (const ContractFault& f : contract_faults_)
        if (f.kind == kind && f.routine == routine) return;
    contract_faults_.push_back({kind, routine, what});
    if (stop_on_contract_faults_) fault(what);
}

// Services that the module calls meanwhile note their faults with fault(), and these are thrown
// only at the end, once the module's routine has returned.
void GaugeHost::call_module(const std::string& routine, const void* address, uint32_t count, uint32_t argument) {
    activate();
    CheckedCall r;
    {
        // The inner scope ends the ModuleCall with the call, so the host's own checks below do not
        // run under the routine's name.
        ModuleCall call(routine);
        r = CallChecked(address, &argument, count, false);
    }
    if (const std::string f = StackFault(routine, r, sizeof(argument) * count); !f.empty()) contract_fault(ContractFault::Kind::Stack, routine, f);
    if (watch_records_) compare_watched(routine);
    check_faults(routine);
}

Bitmap GaugeHost::load_bitmap(const ElementInfo& e) const {
    const std::string id = Hex(e.header.image_id);
    // Resource type 2 is RT_BITMAP.
    auto resource = image_->find_resource(2, e.header.image_id);
    if (!resource)
        throw HostError(Shown(path_) + ": missing bitmap " + id + " (" + e.path + ".image_id): no bitmap resource " + id +
                        " in any language");
    BitmapInspection found = InspectBitmap(image_->resource_bytes(*resource), resource->size);
    if (!found.bitmap)
        throw HostError(Shown(path_) + ": malformed bitmap " + id + " (" + e.path + ".image_id): " + found.malformed.front());
    return std::move(*found.bitmap);
}

void GaugeHost::start() {
    module_start();
    query();
    install();
    initialize();
}

void GaugeHost::module_start() {
    require_loaded("start");
    // This routine is optional: a zero address means there is nothing to call.
    if (model_.linkage_record.module_start)
        call_module("Linkage.module_start", reinterpret_cast<const void*>(model_.linkage_record.module_start));
}

void GaugeHost::query() {
    require_loaded("query");
    call_module(gauge().path + "->on_query", reinterpret_cast<const void*>(gauge().header.on_query));
}

void GaugeHost::install() {
    require_loaded("install");
    call_module(gauge().path + "->on_install", reinterpret_cast<const void*>(gauge().header.on_install), 1, handle());
    // installed_ is set by install_elements, which runs when the module calls InstallElements
    // inside on_install. Only then is there a Background size to resolve against.
    if (installed_) resolve_size();
}

void GaugeHost::initialize() {
    require_loaded("initialize");
    call_module(gauge().path + "->on_initialize", reinterpret_cast<const void*>(gauge().header.on_initialize));
    // Reached only when the call did not throw, so a failed initialize leaves the host not
    // started.
    started_ = true;
}

void GaugeHost::update() {
    require_loaded("update");
    call_module(gauge().path + "->on_update", reinterpret_cast<const void*>(gauge().header.on_update));
}

void GaugeHost::generate(uint32_t phase) {
    require_loaded("generate");
    call_module(gauge().path + "->on_generate", reinterpret_cast<const void*>(gauge().header.on_generate), 1, phase);
}

void GaugeHost::draw() {
    require_loaded("draw");
    call_module(gauge().path + "->on_draw", reinterpret_cast<const void*>(gauge().header.on_draw));
}

void GaugeHost::frame() {
    update();
    generate(0);
    draw();
}

// A needle 25 degrees from its target with a max_step of 10 moves in three frames and stands still
// in the fourth, so the result is 4. A result equal to the limit does not tell whether the needles
// came to rest, and a limit of 0 runs nothing.
int GaugeHost::settle(int limit) {
    int frames = 0;
    std::vector<double> before;
    while (frames < limit) {
        before.clear();
        for (const Element& e : elements_) before.push_back(e.state.angle);
        frame();
        ++frames;
        bool moved = false;
        for (size_t i = 0; i < elements_.size(); ++i) moved |= elements_[i].state.angle != before[i];
        // A still first frame is not taken as settled: a second one must confirm it.
        if (!moved && frames > 1) break;
    }
    return frames;
}

void GaugeHost::stop() {
    require_loaded("stop");
    call_module(gauge().path + "->on_kill", reinterpret_cast<const void*>(gauge().header.on_kill));
    started_ = false;
}

std::vector<NeedleState> GaugeHost::needles() const {
    std::vector<NeedleState> out;
    for (const Element& e : elements_)
        if (e.info->needle) out.push_back(e.state);
    return out;
}

std::set<uint32_t> GaugeHost::read_tokens() const {
    std::set<uint32_t> tokens;
    for (const Element& e : elements_)
        if (e.info->needle) tokens.insert(e.info->record.source.token);
    // The gauge's own variables are read from the module's memory now, so a token changed since
    // binding shows as it stands. One that cannot be read is left out.
    for (uint32_t v : own_) {
        uint32_t token = 0;
        if (image_->read(v, token)) tokens.insert(token);
    }
    return tokens;
}

ClickResult GaugeHost::click_frame(int x, int y) const {
    const PixelPoint p = GaugePixel(scale_, x, y);
    return click(p.x, p.y);
}

// Outside the gauge, or with no live areas, area stays -1 and the record empty. Otherwise area 0
// is the answer unless a sub-area holds the point.
ClickResult GaugeHost::click(int x, int y) const {
    ClickResult r;
    r.inside = x >= 0 && y >= 0 && x < background_w_ && y < background_h_;
    r.live = mouse_live_;
    if (!r.inside || !r.live || mouse_.areas.empty()) return r;
    const auto& a = mouse_.areas;
    r.area = 0;
    // The first match in list order wins where sub-areas overlap, and the search ends at the first
    // entry of another kind.
    for (size_t i = 1; i < a.size() && a[i].area_kind == MouseSubArea; ++i) {
        const MouseBox& b = a[i].box;
        // The far edges are exclusive: x 10 with width 5 covers 10 to 14. The sums are made in 64
        // bits because x plus width can overflow int32_t.
        if (x >= b.x && y >= b.y && int64_t(x) < int64_t(b.x) + b.width && int64_t(y) < int64_t(b.y) + b.height) {
            r.area = int(i);
            break;
        }
    }
    r.record = a[r.area];
    r.sends_event = r.record.event_id != 0 && r.record.mouse_flags != 0;
    return r;
}

// Notes a fault and returns false on a wrong root, and the services then return without doing
// their work. check_faults throws it later.
bool GaugeHost::is_root(ElementHeader* root, const char* service) {
    const auto& elements = gauge().elements;
    if (elements.empty() || Address(root) != elements[0].address) {
        fault(std::string(service) + " got " + Hex(Address(root), 8) + ", not the gauge's root element " +
              Hex(elements.empty() ? 0 : elements[0].address, 8));
        return false;
    }
    return true;
}

// The services' work.

void GaugeHost::install_elements(ElementHeader* root, uint32_t resource_handle) {
    if (!is_root(root, "InstallElements")) return;
    if (resource_handle != handle()) {
        fault("InstallElements got resource_handle " + Hex(resource_handle, 8) + ", not the module's handle " + Hex(handle(), 8));
        return;
    }
    if (installed_) {
        fault("InstallElements came twice without KillElements");
        return;
    }
    for (Element& e : elements_) {
        const Bitmap bitmap = load_bitmap(*e.info);
        e.width = bitmap.width;
        e.height = bitmap.height;
        e.sprite = MakeSprite(bitmap, e.info->header.draw_flags & DrawSeeThroughFlag);
        // The reset puts the angle and the update count back to 0, so that a failure can again
        // count as freezing the needle from the start. The link to the record must outlive it.
        const ElementInfo* info = e.state.element;
        e.state = NeedleState{};
        e.state.element = info;
        if (e.info->needle) bind_variable(e.info->address + offsetof(NeedleElement, source), e.info->record.source.token);
    }
    // Element 0 is the Background. Its bitmap gives the gauge's size, which clicks, scaling and
    // the canvas all use.
    background_w_ = elements_[0].width;
    background_h_ = elements_[0].height;
    // Held on the heap because the module receives its address, and install_mouse_areas later
    // accepts only the address of the size inside it.
    background_image_ = std::make_unique<HostImage>();
    background_image_->size = {background_w_, background_h_};
    void* image = background_image_.get();
    write_field(elements_[0].info->address + offsetof(StaticImageElement, image), image);
    installed_ = true;
}

double GaugeHost::needle_angle(const Element& e, double value) const {
    const auto& scale = e.info->scale;
    // Without a scale the value is itself the angle in degrees.
    if (scale.empty()) return value;
    // NaN would pass both end checks below and then run the search off the end of the scale.
    if (std::isnan(value)) return value;
    const PixelPoint pivot = e.info->header.position;
    // In float64: the difference of two int32 needs 33 bits.
    auto direction = [&](const ScalePoint& p) {
        return std::atan2(double(p.point.y) - double(pivot.y), double(p.point.x) - double(pivot.x)) * 180.0 / Pi;
    };
    if (value <= scale.front().scale_value) return direction(scale.front());
    if (value >= scale.back().scale_value) return direction(scale.back());
    // Terminates because the value is below the last point. The strict comparison passes over
    // points of equal value, so the division below is never by zero: with 0, 10, 10, 20 and a
    // value of 10, i is 2 and t is 0.
    size_t i = 0;
    while (!(value < scale[i + 1].scale_value)) ++i;
    const double t = (value - scale[i].scale_value) / (scale[i + 1].scale_value - scale[i].scale_value);
    const double from = direction(scale[i]);
    // The sweep from one point to the next always runs clockwise: from 170 to -170 it is 20
    // degrees, not -340, and halfway gives 180.
    const double sweep = Normalize(direction(scale[i + 1]) - from);
    return from + t * sweep;
}

void GaugeHost::update_elements(ElementHeader* root) {
    if (!is_root(root, "UpdateElements")) return;
    if (!installed_) {
        fault("UpdateElements came before InstallElements");
        return;
    }
    for (Element& e : elements_)
        if (e.info->needle) turn_needle(e, needle_value(e));
}

// Refreshes the needle's `source`, then calls its value routine on it.
double GaugeHost::needle_value(const Element& e) {
    // The routine receives the address of the record's `source`, not the value. This runs inside a
    // service call, so faults wait for the check_faults of the call_module around it.
    const uint32_t source = e.info->address + offsetof(NeedleElement, source);
    write_value(source, e.info->record.source.token);
    const std::string& routine = e.routine;
    CheckedCall r;
    {
        ModuleCall call(routine);
        r = CallChecked(reinterpret_cast<const void*>(e.info->record.value_callback), &source, 1, true);
    }
    if (const std::string f = StackFault(routine, r, sizeof(source)); !f.empty()) contract_fault(ContractFault::Kind::Stack, routine, f);
    if (watch_records_) compare_watched(routine);
    return r.value;
}

// Turns the needle towards where `value` points, by at most max_step degrees the short way
// round, unless a failure freezes it.
void GaugeHost::turn_needle(Element& e, double value) {
    NeedleState& s = e.state;
    s.value = value;
    s.frozen = false;
    ++s.updates;
    // Goes through the whole list, but frozen_from_start takes only the first active failure
    // listed, and only at the first update after an install.
    for (const FailureEntry& f : e.info->failures) {
        if (!failed_.count(f.failure_key)) continue;
        if (s.updates == 1 && !s.frozen) s.frozen_from_start = f.failure_key;
        s.frozen = true;
    }
    // A frozen needle keeps its angle, though its value and update count have already moved on.
    if (s.frozen) return;
    const double target = needle_angle(e, value);
    if (!std::isfinite(target)) return;
    const int32_t limit = e.info->record.max_step;
    // remainder gives the short way round, from -180 to 180: from 350 to a target of 10 it is 20,
    // not -340. With a max_step of 5 the needle then stands at 355.
    double turn = std::remainder(target - s.angle, 360.0);
    // An exact half turn can come out with either sign, so it is made clockwise every time.
    if (turn == -180.0) turn = 180.0;
    // A max_step of 0 or less sets no limit, and the needle goes straight to its target. Taking
    // the target itself, not a sum, gives the same angle in each frame, which settle() relies on
    // when it compares exactly.
    if (limit > 0 && std::fabs(turn) > limit)
        s.angle = Normalize(s.angle + std::copysign(double(limit), turn));
    else
        s.angle = Normalize(target);
}

void GaugeHost::draw_elements(ElementHeader* root) {
    if (!is_root(root, "DrawElements")) return;
    if (!installed_) {
        fault("DrawElements came before InstallElements");
        return;
    }
    // The frame is sized at each draw, so a scale changed after the install shows from the next
    // draw on.
    SizeFrame(canvas_, background_w_, background_h_, scale_);
    ComposeFrame(canvas_, layers(), scale_);
}

// The layers point to the sprites in elements_, so they are of use only until kill_elements
// empties those.
std::vector<Layer> GaugeHost::layers() const {
    std::vector<Layer> out;
    for (const Element& e : elements_) {
        const ElementHeader& hd = e.info->header;
        if (hd.draw_flags & DrawShownFlag)
            out.push_back({&e.sprite, double(hd.image_origin.x), double(hd.image_origin.y), double(hd.position.x),
                           double(hd.position.y), e.info->needle ? e.state.angle : 0.0});
    }
    return out;
}

void GaugeHost::kill_elements(ElementHeader* root) {
    if (!is_root(root, "KillElements")) return;
    if (!installed_) {
        fault("KillElements came without InstallElements");
        return;
    }
    // Everything of a variable but its token: binding, value, previous_value.
    constexpr uint32_t HostPart = sizeof(ModuleVariable) - offsetof(ModuleVariable, binding);
    const uint8_t zero[HostPart] = {};
    void* null = nullptr;
    // The module's pointer is cleared before background_image_ is freed below, so its record is
    // not left pointing at freed memory.
    write_field(elements_[0].info->address + offsetof(StaticImageElement, image), null);
    for (Element& e : elements_) {
        e.sprite = Sprite();
        if (e.info->needle) write(e.info->address + offsetof(NeedleElement, source.binding), zero, HostPart);
    }
    for (uint32_t v : own_) write(v + offsetof(ModuleVariable, binding), zero, HostPart);
    // From here refresh_variable refuses these variables until the module initializes them again.
    own_.clear();
    bound_.clear();
    background_image_.reset();
    installed_ = false;
    mouse_installed_ = false;
}

void GaugeHost::install_mouse_areas(MouseArea* areas, GaugeHeader* gauge, PixelPoint* size) {
    if (Address(gauge) != this->gauge().header_address) {
        fault("InstallMouseAreas got " + Hex(Address(gauge), 8) + ", not the gauge's header");
        return;
    }
    // The address itself must match, not just the numbers: a copy of the size is refused.
    if (!background_image_ || size != &background_image_->size) {
        fault("InstallMouseAreas got the size at " + Hex(Address(size), 8) + ", not the one in the Background's image (" +
              (background_image_ ? Hex(Address(&background_image_->size), 8) : std::string("no image installed")) + ")");
        return;
    }
    mouse_faults_.clear();
    mouse_ = WalkMouseAreas(*image_, Address(areas), size->x, size->y, mouse_faults_);
    size_address_ = Address(size);
    // The first fatal fault ends the registration. Lesser ones stay in mouse_faults_ and do not
    // prevent it.
    for (const RecordFault& f : mouse_faults_)
        if (f.fatal) {
            fault("InstallMouseAreas: " + f.path + " " + f.what);
            return;
        }
    mouse_installed_ = true;
    if (watch_records_)
        for (size_t i = 0; i < mouse_.areas.size(); ++i)
            watch(mouse_.address + uint32_t(i * sizeof(MouseArea)), sizeof(MouseArea), RecordKind::MouseArea,
                  std::string(MouseAreasPath) + "[" + std::to_string(i) + "]");
}

void GaugeHost::initialize_variable(ModuleVariable* variable) {
    const uint32_t a = Address(variable);
    // Checked first because binding writes into the variable.
    if (!image_->writable(a, sizeof(ModuleVariable))) {
        fault("InitializeVariable got " + Hex(a, 8) + ", not a variable in the module's writable data");
        return;
    }
    uint32_t token = 0;
    image_->read(a, token);
    bind_variable(a, token);
    // Initializing a variable again binds it anew but lists and watches it only once, so own_
    // keeps the order of first binding.
    if (bound_.insert(a).second) {
        own_.push_back(a);
        if (watch_records_) watch(a, sizeof(ModuleVariable), RecordKind::Variable,
                  "InitializeVariable#" + std::to_string(own_.size()) + " (token " + std::to_string(token) + ")");
    }
}

void GaugeHost::refresh_variable(ModuleVariable* variable) {
    const uint32_t a = Address(variable);
    if (!bound_.count(a)) {
        fault("RefreshVariable got " + Hex(a, 8) + ", a variable that InitializeVariable has not bound");
        return;
    }
    uint32_t token = 0;
    // The token is read afresh, so a module that has changed it gets the value of the new one.
    image_->read(a, token);
    write_value(a, token);
}

}  // namespace gaugehost
