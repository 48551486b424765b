// The table of checks, and the result every check returns.
#include "check.h"

#include <cstdio>
#include <algorithm>
#include <iterator>

#include "run/gauge_host.h"
#include "groups.h"

namespace gaugehost::check {

namespace {

constexpr Level C = Level::Contract;
constexpr Level O = Level::Ours;

// A row's text that names one of the host's numbers, put together as the table is compiled,
// so that the number it gives is the constant itself.
struct RowText {
    // The array starts zero-filled and the operators write no terminator, so the text ends at the
    // first character left untouched. That leaves room for 319 characters. A text that runs past
    // the array does not compile, since constant evaluation may not write out of bounds.
    char text[320] = {};
    // Index of the next character to write; each operator goes on from where the one before it
    // stopped.
    size_t size = 0;
    constexpr RowText& operator<<(const char* s) {
        while (*s) text[size++] = *s++;
        // Returning the object itself lets a row's text be chained from literals and numbers in
        // one expression.
        return *this;
    }
    // As %g gives a number of a few decimals: 16, 0.25.
    constexpr RowText& operator<<(double v) {
        // The cast cuts off the decimals, and the digit loops below work on this whole part, so v
        // must be zero or more and fit in a long.
        const long whole = long(v);
        char digits[24] = {};
        int n = 0;
        // Digits come out lowest first and are then copied backwards: 16 stores 6, then 1, and is
        // written as 16. The test n == 0 makes the loop run once for a whole part of 0, so 0.25
        // starts with a 0 and not with the point.
        for (long w = whole; n == 0 || w > 0; w /= 10) digits[n++] = char('0' + w % 10);
        while (n > 0) text[size++] = digits[--n];
        double fraction = v - double(whole);
        // A whole number gets no point: 16 stays 16 and does not become 16. with nothing after it.
        if (fraction > 0) text[size++] = '.';
        // Each turn moves one decimal in front of the point, writes it and takes it away: 0.25
        // becomes 2.5, writes 2 and leaves 0.5, which becomes 5, writes 5 and leaves 0, which ends
        // the loop. Ending at 0 is what keeps trailing zeros out. After six decimals the rest is
        // cut off, not rounded.
        for (int i = 0; i < 6 && fraction > 0; ++i) {
            fraction *= 10;
            const int d = int(fraction);
            text[size++] = char('0' + d);
            fraction -= d;
        }
        return *this;
    }
};

// Kept as a constant of its own at namespace scope because its row in Rows only points at the
// characters: the array must have a fixed address while the table is compiled and must last as
// long as the table does.
constexpr RowText PlacementsText = RowText() << "every placement lies inside the panel at a scale from " << SmallestScale << " to "
                                             << LargestScale << " (a warning for a background picture of another size than the panel)";

// One row per check, in the order of CheckId, beside the function that judges it: a check of
// the file or the records (groups.h), a step of the life (life_child.cpp), or a panel's own
// (panel_checks.cpp).
constexpr CheckInfo Rows[] = {
    {CheckId::ModuleFormat, "module-format", C, Stage::File, "the file is a 32-bit x86 Windows DLL",
     JudgeModuleFormat},
    {CheckId::SectionAccess, "section-access", C, Stage::File, "no section is both writable and executable (a warning if one is: the module's code can be overwritten, which hosts that forbid it refuse)",
     JudgeSectionAccess},
    {CheckId::Exports, "exports", C, Stage::File, "ImportTable and Linkage are exported by name",
     JudgeExports},
    {CheckId::ExportOrdinals, "export-ordinals", O, Stage::File, "ImportTable is ordinal 1 and Linkage ordinal 2, and nothing else is exported",
     JudgeExportOrdinals},
    {CheckId::Imports, "imports", C, Stage::File, "every DLL the module imports is found on this system as the loader searches (its own folder, the system, PATH), with every function it imports, and so on down",
     JudgeImports},
    {CheckId::OutsideImports, "outside-imports", C, Stage::File, "the module imports nothing that reaches files, the network, other processes, the registry or the clipboard, nor GetProcAddress or LoadLibrary, which hide what it reaches later, delay-loaded imports included (a warning if it does; a failure under --profile ours)",
     JudgeOutsideImports, UnderOurs::Failures},
    {CheckId::NoImportDirectory, "no-import-directory", O, Stage::File, "the module has no import directory at all: it links no runtime and reaches the host only through ImportTable",
     JudgeNoImportDirectory},
    {CheckId::VersionBlock, "version-block", C, Stage::File, "a version resource is there and readable (a warning if not: Windows shows no version for the file)",
     JudgeVersionBlock},
    {CheckId::VersionValues, "version-values", O, Stage::File, "the version block is id 1 in language 0x409, with the fixed signature, file type DLL and the four strings under a declared translation",
     JudgeVersionValues},
    {CheckId::ImportTable, "import-table", C, Stage::Records, "ImportTable lists the panel services (0x0F) with null pointers and ends with {0, null}, in writable data",
     JudgeImportTable},
    {CheckId::Linkage, "linkage", C, Stage::Records, "Linkage has module id 0x13, start and stop routines in the module's code or null, and a null-ended list of gauge headers",
     JudgeLinkage},
    {CheckId::LinkageValues, "linkage-values", O, Stage::Records, "module_flags, module_priority and module_version are 0, and Linkage lists one gauge",
     JudgeLinkageValues},
    {CheckId::GaugeHeader, "gauge-header", C, Stage::Records, "each gauge header is version 610, with a name, its seven routines in the module's code and a null reserved field",
     JudgeGaugeHeader},
    {CheckId::DefaultWidth, "default-width", O, Stage::Records, "each header's default_width is the width of its Background picture",
     JudgeDefaultWidth},
    {CheckId::ElementTree, "element-tree", C, Stage::Records, "the elements form one tree from a static-image root, every list null-ended, each record once, in writable data",
     JudgeElementTree},
    {CheckId::ElementFields, "element-fields", C, Stage::Records, "value routines lie in the module's code, max_step is not negative, and draw_flags uses only bits this host knows (a warning if not)",
     JudgeElementFields},
    {CheckId::DrawFlags, "draw-flags", O, Stage::Records, "draw_flags is exactly 1 for static images and 3 for needles, special_flags and reserved 0",
     JudgeDrawFlags},
    {CheckId::HostFieldsZero, "host-fields-zero", C, Stage::Records, "every host-managed field of the records reads zero once the module is loaded (a warning if one does not: the host writes them before it reads them; a failure under --profile ours)",
     JudgeHostFieldsZero, UnderOurs::Failures},
    {CheckId::Scales, "scales", C, Stage::Records, "each scale has scale_count ascending finite entries and no terminator, starts at its needle's reference, and gives each point a direction",
     JudgeScales},
    {CheckId::ScaleSteps, "scale-steps", C, Stage::Records, "no step between two entries of a scale turns its needle more than half a circle (a warning if one does: the host turns clockwise from entry to entry, so a scale meant to run the other way is drawn the long way round)",
     JudgeScaleSteps},
    {CheckId::NeedleReference, "needle-reference", C, Stage::Records, "each needle without a scale has its reference straight right of its pivot (a warning if not: gaugehost draws angle 0 to the right, as the picture is stored, and ignores reference in drawing, so moving it turns nothing)",
     JudgeNeedleReference},
    {CheckId::FailureLists, "failure-lists", C, Stage::Records, "every failure list ends with {0, 0} and names a failure key in each entry before it",
     JudgeFailureLists},
    {CheckId::Bitmaps, "bitmaps", C, Stage::Records, "every image_id names a bitmap resource the host can draw (in language 0x409, else neutral, else any, with a warning)",
     JudgeBitmaps},
    {CheckId::BitmapFormat, "bitmap-format", O, Stage::Records, "each picture is stored as ours are: 8-bit, 256 colours used and important, resolution 0, zero padding, nothing after the last row",
     JudgeBitmapFormat},
    {CheckId::Palettes, "palettes", O, Stage::Records, "each picture keeps colour-table entry 0 black and in its corner, entries 1 to 127 colours and 128 to 255 black (or a grey ramp)",
     JudgePalettes},
    {CheckId::ImageOrigins, "image-origins", C, Stage::Records, "each image_origin lies inside its element's picture and each needle turns about a pixel of the gauge",
     JudgeImageOrigins},
    {CheckId::OnBackground, "on-background", C, Stage::Records, "every element lies at least partly on its gauge's Background (a warning if not: it draws nothing)",
     JudgeOnBackground},
    {CheckId::Loads, "loads", C, Stage::Life, "the module loads (its entry routine succeeds) and module_start returns",
     StepLoads},
    {CheckId::Install, "install", C, Stage::Life, "query and install hand the host the root element, the module's handle, the mouse areas and the Background's size, in that order",
     StepInstall},
    {CheckId::MouseAreas, "mouse-areas", C, Stage::Life, "the mouse-area list is the whole gauge, its sub-areas, a closing entry and an end entry, each laid out as required",
     StepMouseFaults},
    {CheckId::MouseBoxes, "mouse-boxes", C, Stage::Life, "every mouse sub-area has a size and lies inside the gauge",
     StepMouseFaults},
    {CheckId::MouseEvents, "mouse-events", C, Stage::Life, "every mouse area that names an event has mouse flags that send it, and every area with mouse flags names an event (a warning if not: a click there does nothing)",
     StepMouseEvents},
    {CheckId::Initialize, "initialize", C, Stage::Life, "initialize binds the gauge's own variables before it initializes the tree",
     StepInitialize},
    {CheckId::Frames, "frames", C, Stage::Life, "updates, generates and draws with ordinary values give every needle a finite value, each routine making its one call",
     StepFrames},
    {CheckId::HostileValues, "hostile-values", C, Stage::Life, "NaN, infinities, huge, tiny and negative values in every variable cause no fault, and ordinary values bring finite values back",
     StepHostileValues},
    {CheckId::RecordsUnchanged, "records-unchanged", C, Stage::Life, "the module writes none of its records during its life; they are the host's to write",
     StepRecordsUnchanged},
    {CheckId::StackPointer, "stack-pointer", C, Stage::Life, "every routine and value routine removes exactly its own arguments (callee-cleans), the stack pointer measured around each call",
     StepEveryCall},
    {CheckId::ServicesRebind, "services-rebind", C, Stage::Life, "every service call comes through the table ImportTable names now: the host binds a second, equal table between frames",
     StepEveryCall},
    {CheckId::ReachedOutside, "reached-outside", C, Stage::Life, "the module calls no function that reaches files outside its own folder, the network, other processes, the registry or the clipboard, nor loads code from outside its folder, in its whole life (a warning for each such call, named by its routine, its arguments and what came of it)",
     StepEveryCall},
    {CheckId::Kill, "kill", C, Stage::Life, "kill withdraws the mouse areas and then the tree; module_stop returns and the module unloads",
     StepKill},
    {CheckId::PanelFile, "panel-file", C, Stage::Panel, "the panel file is JSON with the fields a panel has, each of its kind, and each placement's id its own",
     JudgePanelFile},
    {CheckId::PanelModules, "panel-modules", C, Stage::Panel, "every placement's module file is there and is a gauge module, the background picture is one this host reads, and the names file reads",
     JudgePanelModules},
    {CheckId::PanelGauges, "panel-gauges", C, Stage::Panel, "every placement's gauge is named exactly as its module's header names it, or by an index Linkage.gauges has",
     JudgePanelGauges},
    {CheckId::PanelPlacements, "panel-placements", C, Stage::Panel, PlacementsText.text,
     JudgePanelPlacements},
    {CheckId::PanelOverlaps, "panel-overlaps", C, Stage::Panel, "no placement covers another, nor a mouse area of an earlier gauge (warnings: an overlay may be meant; a click there reaches the later gauge, even where its frame is see-through and the earlier one shows)",
     JudgePanelOverlaps},
};

// Each CheckId has its row, at its own place, with the function its stage judges it by.
constexpr bool RowsInIdOrder() {
    // The number of rows is compared with CheckId::Count first, so a CheckId added without a row,
    // or a row too many, is caught even when all the rows before it are in place.
    if (std::size(Rows) != size_t(CheckId::Count)) return false;
    for (size_t i = 0; i < std::size(Rows); ++i) {
        const CheckInfo& c = Rows[i];
        // InfoOf takes a row by using the id as an index, so a row out of its place would give one
        // check the name, level and function of another.
        if (c.id != CheckId(i)) return false;
        // File and Records share one kind of function, the one JudgeStage calls; Life and Panel
        // rows each have a kind of their own.
        const bool judged = c.stage == Stage::File || c.stage == Stage::Records;
        // Each comparison asks that a function pointer is set exactly when the stage needs it. A
        // Records row given a step function fails twice over: its judge is null though the stage
        // needs it, and its step is set though the stage is not Life. JudgeStage relies on this,
        // as it calls judge without looking for null.
        if (judged != (c.judge != nullptr) || (c.stage == Stage::Life) != (c.step != nullptr) ||
            (c.stage == Stage::Panel) != (c.panel != nullptr))
            return false;
    }
    return true;
}
// Checked while compiling, so a row added, moved or given the wrong kind of function stops the
// build and cannot mislead a report at run time.
static_assert(RowsInIdOrder(), "every CheckId has one row, in CheckId order, judged by a function of its stage");

}  // namespace

const char* LevelName(Level level) {
    switch (level) {
    case Level::Contract: return "contract";
    // Ours leaves the switch and is named by the last return, which also answers for a value
    // outside the enum. With no default in the switch, the compiler can still warn when a new
    // Level has no case.
    case Level::Ours: break;
    }
    return "ours";
}

const char* StatusName(Status status) {
    switch (status) {
    case Status::Passed: return "passed";
    case Status::Warning: return "warning";
    case Status::Failed: return "failed";
    // As in LevelName, the last return serves this case and any value outside the enum, and a new
    // Status without a case can still be warned about.
    case Status::Skipped: break;
    }
    return "skipped";
}

// Relies on the order of Status, from Skipped through Passed and Warning up to Failed; the
// comparisons here and the order of details both follow it. For example, two passes, then a
// warning, a failure and another pass leave the status Failed and two details, the failure first
// and the warning second: the warning removed both passes, and the last pass was not taken.
void Result::add(Status s, const std::string& text, const std::string& path) {
    // A skip given this way becomes a note: its path is dropped and the status does not change.
    if (s == Status::Skipped) return note(text);
    if (s == Status::Passed && status > Status::Passed) return;
    // Passes add up (one per gauge, say) until something worse is found; notes stay.
    if (s > Status::Passed && status <= Status::Passed)
        details.erase(std::remove_if(details.begin(), details.end(), [](const Detail& d) { return d.status == Status::Passed; }),
                      details.end());
    // The status only ever rises here, so a warning that comes after a failure is listed but
    // leaves the check failed.
    if (s > status) status = s;
    // Failures before warnings before passes before notes, each in the order found.
    auto at = details.begin();
    while (at != details.end() && at->status >= s) ++at;
    // The loop above steps past details of equal status too, so a new one lands after its equals
    // and the order found is kept. With a failure and a note already there, a warning goes in
    // between them.
    details.insert(at, {text, path, s, ""});
}

// Takes effect only on a result that holds nothing yet. A judge can therefore report the walk's
// faults first and then call Settle: if a fault was recorded, the skip that follows changes
// nothing. Of two skips the first reason stays, and an earlier note also keeps a later skip out.
void Result::skip(const std::string& why) {
    if (status == Status::Skipped && details.empty()) details.push_back({why, "", Status::Skipped, ""});
}

// The same reason given for several gauges or elements is listed once. The status is left alone,
// so a check that passed or failed can carry notes as well.
void Result::note(const std::string& why) {
    for (const Detail& d : details)
        if (d.status == Status::Skipped && d.text == why) return;
    // Notes have the lowest status, so adding at the end keeps the order that add sets up.
    details.push_back({why, "", Status::Skipped, ""});
}

// Built on first use, so that a table of checks built at start-up elsewhere can read them.
const std::vector<CheckInfo>& AllChecks() {
    // The rows are copied in table order, and so in CheckId order. The copies still point at the
    // same texts, which are literals or PlacementsText and outlive the vector.
    static const std::vector<CheckInfo> table(std::begin(Rows), std::end(Rows));
    return table;
}

// The index is not checked: id must be a real check, not CheckId::Count or a number cast from
// elsewhere. RowsInIdOrder is what makes the row at that index the right one.
const CheckInfo& InfoOf(CheckId id) { return Rows[size_t(id)]; }

const char* CheckName(CheckId id) { return InfoOf(id).name; }

// Meant for Stage::File and Stage::Records only, since the rows of the other stages have a null
// judge. The checks run in table order, each writing to the result kept under its own id; for
// Records that is import-table first and on-background last.
void JudgeStage(Stage stage, const Subject& subject, Results& r) {
    for (const CheckInfo& c : AllChecks())
        if (c.stage == stage) c.judge(subject, r[c.id]);
}

// The ids of the life's checks in table order, from loads to kill, so moving a Life row in the
// table also moves its step here. An id is listed even when it shares its function with another,
// as mouse-areas and mouse-boxes do.
const std::vector<CheckId>& LifeSteps() {
    // The lambda runs once, at the first call; later calls return the same list, so the reference
    // stays good for the rest of the run.
    static const std::vector<CheckId> steps = [] {
        std::vector<CheckId> life;
        for (const CheckInfo& c : Rows)
            if (c.stage == Stage::Life) life.push_back(c.id);
        return life;
    }();
    return steps;
}

// The whole name must match, letter case included; patterns are not expanded here. An unknown name
// gives null, which the caller has to test for. A pointer that is found leads into Rows and stays
// valid.
const CheckInfo* FindCheck(const std::string& name) {
    for (const CheckInfo& c : Rows)
        if (name == c.name) return &c;
    return nullptr;
}

// Gives "no gauge", "1 gauge" and "2 gauges" for 0, 1 and 2. A null plural means the singular with
// an s; a word that forms its plural otherwise has to bring its own. Zero takes the singular,
// whatever plural is given.
std::string Count(size_t n, const char* singular, const char* plural) {
    if (n == 0) return std::string("no ") + singular;
    return std::to_string(n) + " " + (n == 1 ? std::string(singular) : plural ? std::string(plural) : std::string(singular) + "s");
}

}  // namespace gaugehost::check
