// What every check of the checker shares: its name, level and stage, and the result it
// returns.
//
// A check is small: it names itself (a stable kebab-case name), states its level and returns
// a result with details. Two levels:
//   contract  what any gauge module must do for any host that keeps this host's rules: the
//             records, routines and services as the host reads and calls them, and the
//             pictures as the host needs them to draw;
//   ours      what only our own modules promise on top of that (no import directory, the exact
//             stored picture format and palettes, the version block's values, and so on).
// The default profile runs the contract checks; the profile `ours` runs both levels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "read/text.h"

namespace gaugehost {
class ModuleImage;
struct GaugeModel;
}  // namespace gaugehost

namespace gaugehost::check {

// Every check, in the order they are reported: the file's, the records', then the life's in
// the order its steps take them (LifeSteps), then a panel file's. Each has its row in
// registry.cpp, with the function that judges it: a check without either does not compile.
enum class CheckId {
    ModuleFormat, SectionAccess, Exports, ExportOrdinals, Imports, OutsideImports, NoImportDirectory, VersionBlock, VersionValues,
    ImportTable, Linkage, LinkageValues, GaugeHeader, DefaultWidth, ElementTree, ElementFields, DrawFlags,
    HostFieldsZero, Scales, ScaleSteps, NeedleReference, FailureLists, Bitmaps, BitmapFormat, Palettes, ImageOrigins, OnBackground,
    Loads, Install, MouseAreas, MouseBoxes, MouseEvents, Initialize, Frames, HostileValues, RecordsUnchanged, StackPointer,
    ServicesRebind, ReachedOutside, Kill,
    PanelFile, PanelModules, PanelGauges, PanelPlacements, PanelOverlaps,
    Count  // not a check: how many there are
};

enum class Level { Contract, Ours };
// Worst last: a result takes the worst status of its findings. A warning is what a host
// tolerates but an author should hear; it does not fail a module.
enum class Status { Skipped, Passed, Warning, Failed };
// Where a check's evidence comes from: the file before any of its code runs, the records of
// the loaded image after its entry routine ran, or the gauge's life in a child process.
// A panel file's own checks judge the panel (check/panel_checks.h), after its modules'.
enum class Stage { File, Records, Life, Panel };

const char* LevelName(Level level);
const char* StatusName(Status status);

struct Detail {
    std::string text;
    std::string path;  // the record and field it names, e.g. `Linkage.gauges[1]->elements`; may be empty
    Status status = Status::Passed;
    std::string name;  // the builder's own name of that record, from the module's symbols, e.g. `Needle`; may be empty
};

struct Result {
    Status status = Status::Skipped;
    std::vector<Detail> details;

    // A finding: raises the status to `s` (never lowers it) and keeps the detail. Passing
    // details add up while nothing worse has been found, and go when something is.
    void add(Status s, const std::string& text, const std::string& path = "");
    void pass(const std::string& text) { add(Status::Passed, text); }
    void warn(const std::string& text, const std::string& path = "") { add(Status::Warning, text, path); }
    void fail(const std::string& text, const std::string& path = "") { add(Status::Failed, text, path); }
    // Nothing judged: why not, in words that name the step that failed. Ignored once the
    // check has a result.
    void skip(const std::string& why);
    // Something not judged beside what was (a gauge not driven, say); keeps the status.
    void note(const std::string& why);
};

// What a check of the file or the records reads: the module (null when the file is none,
// `error` then says why), and its records as walked; `source` goes after every finding
// when the records were read from the file rather than the loaded image.
struct Subject {
    const ModuleImage* image = nullptr;
    std::string error;
    std::string path;                   // the module's file
    const GaugeModel* model = nullptr;  // for the records' checks
    std::string source;
};

// A check of the file or the records: judges `subject` into `result`.
using Judge = void (*)(const Subject& subject, Result& result);
// A check of the life: its step of one gauge's life in the checking process (life_child.cpp),
// which reports its findings as it goes; false when the life cannot go past it.
class Life;
using LifeStep = bool (*)(Life& life, CheckId check);
// A check of a panel file's own: judges the panel as its files give it (panel_checks.cpp).
struct PanelSubject;
using PanelJudge = void (*)(const PanelSubject& subject, Result& result);

// What a check's warnings are under --profile ours.
enum class UnderOurs {
    Warnings,  // still warnings
    Failures,  // failures: the host tolerates the finding, our own modules promise never to have it
};

struct CheckInfo {
    CheckId id;
    const char* name;  // stable, kebab-case
    Level level;
    Stage stage;
    const char* description;
    // What judges it, the one of its stage: File and Records, Life, Panel.
    Judge judge = nullptr;
    LifeStep step = nullptr;
    PanelJudge panel = nullptr;
    UnderOurs under_ours = UnderOurs::Warnings;

    constexpr CheckInfo(CheckId id, const char* name, Level level, Stage stage, const char* description, Judge judge,
                        UnderOurs under_ours = UnderOurs::Warnings)
        : id(id), name(name), level(level), stage(stage), description(description), judge(judge), under_ours(under_ours) {}
    constexpr CheckInfo(CheckId id, const char* name, Level level, Stage stage, const char* description, LifeStep step)
        : id(id), name(name), level(level), stage(stage), description(description), step(step) {}
    constexpr CheckInfo(CheckId id, const char* name, Level level, Stage stage, const char* description, PanelJudge panel)
        : id(id), name(name), level(level), stage(stage), description(description), panel(panel) {}
};

// Every check, in the order they are reported.
const std::vector<CheckInfo>& AllChecks();
const CheckInfo& InfoOf(CheckId id);  // its row
const char* CheckName(CheckId id);
const CheckInfo* FindCheck(const std::string& name);

// The life's checks in the order its steps take them, the order of their rows: when a step
// fails, every check after it is not run.
const std::vector<CheckId>& LifeSteps();

using Results = std::map<CheckId, Result>;

// The gauges of Linkage.gauges, as walked from the loaded image or the file.
struct GaugeSummary {
    int index = 0;
    std::string path;   // Linkage.gauges[1]
    std::string name;   // its gauge_name, when the header could be read
    std::string broken; // why the host cannot drive it, when it cannot
};

// "no element", "1 element", "3 elements".
std::string Count(size_t n, const char* singular, const char* plural = nullptr);

// A finding as one line: the record and field, then what is wrong with it (a text that
// names its record itself stands alone).
inline std::string Joined(const std::string& path, const std::string& what) {
    return path.empty() || what.rfind(path, 0) == 0 ? what : path + " " + what;
}

// The same, with the record's own name after its path: `...->children[0] (Needle) ...`.
inline std::string Joined(const Detail& d) {
    if (d.name.empty()) return Joined(d.path, d.text);
    if (d.path.empty() || d.text.rfind(d.path, 0) != 0) return d.path + " (" + d.name + ") " + d.text;
    return d.path + " (" + d.name + ")" + d.text.substr(d.path.size());
}

}  // namespace gaugehost::check
