// The groups of checks, one file each: the file before any of the module's code runs (its
// format, exports and imports: file_checks.cpp; its version block: version_checks.cpp), and
// the records and pictures (record_checks.cpp, picture_checks.cpp), judged on the loaded
// image in the checking process, or on the file when the module is not loaded.
#pragma once

#include <optional>
#include <string>

#include "check.h"
#include "read/gauge_model.h"
#include "read/module_image.h"

namespace gaugehost::check {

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
void VersionChecks(const ModuleImage& image, Results& r);

// The records and pictures of `model`, walked from `image`. `source` is added to every
// finding when the records were read from the file rather than the loaded image.
void RecordChecks(const ModuleImage& image, const GaugeModel& model, const std::string& source, Results& r);
// Why nothing of the records could be judged: where the walk stopped.
std::string Unreached(const GaugeModel& model);
void PictureChecks(const ModuleImage& image, const GaugeModel& model, const std::string& source, Results& r);

}  // namespace gaugehost::check
