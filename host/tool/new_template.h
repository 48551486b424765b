// The files of a new gauge project as the build embedded them: templates/gauge/, the
// framework and the module linker script, each under its path in the project.
#pragma once

#include <cstddef>

namespace gaugehost::tool {

struct TemplateFile {
    const char* path;             // relative, with '/'
    const unsigned char* bytes;   // "@NAME@" stands for the project's name
    size_t size;
};

extern const TemplateFile TemplateFiles[];
extern const size_t TemplateFileCount;

}  // namespace gaugehost::tool
