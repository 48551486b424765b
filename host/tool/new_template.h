// The files of a new project as the build embedded them: for a gauge, templates/gauge/, the
// framework and the module linker script; for a panel, templates/panel/; each under its path
// in the project.
#pragma once

#include <cstddef>

namespace gaugehost::tool {

struct TemplateFile {
    const char* path;             // relative, with '/'; "@NAME@" stands for the project's name
    const unsigned char* bytes;   // here too
    size_t size;
};

extern const TemplateFile TemplateFiles[];
extern const size_t TemplateFileCount;
extern const TemplateFile PanelTemplateFiles[];
extern const size_t PanelTemplateFileCount;

}  // namespace gaugehost::tool
