// The groups of checks, one file each: the file before any of the module's code runs (its
// format, exports and imports: file_checks.cpp; what it imports that reaches past the panel's
// services: reach_checks.cpp; its version block: version_checks.cpp), the records and
// pictures (record_checks.cpp, picture_checks.cpp), judged on the loaded image in the
// checking process, or on the file when the module is not loaded, the life's steps
// (life_child.cpp) and a panel file's own (panel_checks.cpp). Each check is one function, named in
// its row of registry.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "read/bitmap.h"
#include "read/gauge_model.h"
#include "read/module_image.h"

namespace gaugehost::check {

// file_checks.cpp
void JudgeModuleFormat(const Subject& s, Result& r);
void JudgeSectionAccess(const Subject& s, Result& r);
void JudgeExports(const Subject& s, Result& r);
void JudgeExportOrdinals(const Subject& s, Result& r);
void JudgeImports(const Subject& s, Result& r);
void JudgeNoImportDirectory(const Subject& s, Result& r);
// reach_checks.cpp
void JudgeOutsideImports(const Subject& s, Result& r);
// version_checks.cpp
void JudgeVersionBlock(const Subject& s, Result& r);
void JudgeVersionValues(const Subject& s, Result& r);
// record_checks.cpp
void JudgeImportTable(const Subject& s, Result& r);
void JudgeLinkage(const Subject& s, Result& r);
void JudgeLinkageValues(const Subject& s, Result& r);
void JudgeGaugeHeader(const Subject& s, Result& r);
void JudgeElementTree(const Subject& s, Result& r);
void JudgeElementFields(const Subject& s, Result& r);
void JudgeDrawFlags(const Subject& s, Result& r);
void JudgeHostFieldsZero(const Subject& s, Result& r);
void JudgeScales(const Subject& s, Result& r);
void JudgeScaleSteps(const Subject& s, Result& r);
void JudgeNeedleReference(const Subject& s, Result& r);
void JudgeFailureLists(const Subject& s, Result& r);
// picture_checks.cpp
void JudgeDefaultWidth(const Subject& s, Result& r);
void JudgeBitmaps(const Subject& s, Result& r);
void JudgeBitmapFormat(const Subject& s, Result& r);
void JudgePalettes(const Subject& s, Result& r);
void JudgeImageOrigins(const Subject& s, Result& r);
void JudgeOnBackground(const Subject& s, Result& r);

// life_child.cpp: the steps of one gauge's life in the checking process, each its check's (its
// row gives it); each reports its findings itself.
bool StepLoads(Life& life, CheckId check);
bool StepInstall(Life& life, CheckId check);
bool StepMouseFaults(Life& life, CheckId check);  // mouse-areas and mouse-boxes: the faults the host found in the list
bool StepMouseEvents(Life& life, CheckId check);
bool StepInitialize(Life& life, CheckId check);
bool StepFrames(Life& life, CheckId check);
bool StepHostileValues(Life& life, CheckId check);
bool StepRecordsUnchanged(Life& life, CheckId check);
bool StepEveryCall(Life& life, CheckId check);  // judged on every call: the verdict comes once kill has run
bool StepKill(Life& life, CheckId check);
// panel_checks.cpp: a panel file's own checks.
void JudgePanelFile(const PanelSubject& s, Result& r);
void JudgePanelModules(const PanelSubject& s, Result& r);
void JudgePanelGauges(const PanelSubject& s, Result& r);
void JudgePanelPlacements(const PanelSubject& s, Result& r);
void JudgePanelOverlaps(const PanelSubject& s, Result& r);

// Judges `subject` by every check of `stage` (File or Records), in the table's order; the
// profile's selection is applied to the results afterwards.
void JudgeStage(Stage stage, const Subject& subject, Results& r);

// The check a record fault of the walk fails.
CheckId CheckOf(RecordRule rule);

// A resource as the host finds it: in language 0x409, else in the neutral language, else in
// any.
struct FoundResource {
    Resource resource;
    uint32_t language = 0;
    const uint8_t* data = nullptr;
};
std::optional<FoundResource> FindResource(const ModuleImage& image, uint32_t type, uint32_t id);
std::string LanguageNote(uint32_t language);  // "" for 0x409

// `image` is null when the file is no module; `error` then says why.
void FileChecks(const ModuleImage* image, const std::string& error, const std::string& path, Results& r);

// The records and pictures of `model`, walked from `image`. `source` is added to every
// finding when the records were read from the file rather than the loaded image.
void RecordChecks(const ModuleImage& image, const GaugeModel& model, const std::string& source, Results& r);
// Why nothing of the records could be judged: where the walk stopped.
std::string Unreached(const GaugeModel& model);

// Our own stored picture format (8 bits, bottom-up, 40-byte header, 256 colours used and
// important, resolution 0, image size and resource size exact, zero padding): where a
// picture the host can draw strays from it.
std::vector<std::string> FormatDepartures(const BitmapLayout& layout);
// Our own modules' palette rules: entry 0 is black and the picture's corner pixel is entry
// 0; entries 1 to 127 are colours other than black and 128 to 255 black, or else the whole
// table is the grey ramp (i, i, i). Returns what breaks them; a true-colour picture breaks
// them by having no table.
std::vector<std::string> PaletteFaults(const Bitmap& bitmap);

}  // namespace gaugehost::check
