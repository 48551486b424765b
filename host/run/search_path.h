// Where Windows looks for a module's dependencies, and how much of a loaded module's image
// is mapped: the two facts about a module that only the system can give the file readers.
// Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/dependencies.h"

namespace gaugehost {

// The folders the loader searches for the DLLs that the module at `module_path` imports, in
// its order: the module's own folder (where a host that loads its plugins with
// LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look first), the program's folder, the system
// folder, the 16-bit system folder, the Windows folder, the current folder, then each folder
// of PATH. Each folder once, the first time it comes.
std::vector<std::string> DependencySearchPath(const std::string& module_path);
// Where LoadLibrary looks for a DLL the module delay-loads, at the first call into it: the
// same, but for the module's own folder (unless it is one of the others).
std::vector<std::string> DelayLoadSearchPath();

// The module's dependencies as this system's loader finds them (read/dependencies.h), each
// delay-loaded DLL where LoadLibrary finds it.
DependencyTree ResolveOnThisSystem(const ModuleImage& module, const std::string& module_path);

// The bytes from `base` (a module's handle) that its image mapping holds: every region of
// the allocation that starts at `base`, as VirtualQuery sees it.
uint32_t MappedImageBytes(const void* base);

}  // namespace gaugehost
