// Finds the DLLs a module imports the way the Windows loader finds a plugin's dependencies,
// before any of them is loaded, and says what cannot be resolved.
//
// Usage:
//     std::vector<std::string> folders = DependencySearchPath(path);  // run/search_path.h, on Windows
//     DependencyTree tree = ResolveDependencies(*image, folders);
//     for (const Unresolved& u : Problems(tree)) puts(u.what.c_str());
//
// Each imported DLL is looked for by its file name in the given folders, in order (the caller
// lists them: the module's own folder, the system folders, then PATH), matched without regard
// to case; a name without an extension gets ".dll", as the loader gives it. Names of API sets
// (`api-ms-win-*`, `ext-ms-*`) are the system's own and count as present without a file. A
// DLL found is read (not loaded) for its exports: every function imported from it by name or
// by ordinal is present or missing (a forwarded export counts as present), and its own imports
// are resolved in turn, each DLL once: one met again is marked `repeated`, so cycles end.
// A Wine placeholder DLL (a stand-in file for a DLL Wine builds into itself) is found, but its
// exports are unknown and its functions are not judged.
//
// Delay-loaded DLLs (the delay-load directory) are resolved the same way, in the folders
// LoadLibrary searches, and marked: the module loads without them, and only its first call
// into one fails when it is missing.
//
// Not modelled: DLLs already loaded into the process and the system's KnownDLLs list (both
// are found by the loader without a search; a DLL they name lies in the system folder anyway),
// side-by-side manifests, and the bound import directory.
//
// Portable C++: no Windows calls; the folders come from the caller.
#pragma once

#include <string>
#include <vector>

#include "module_image.h"

namespace gaugehost {

struct FunctionLookup {
    ImportedFunction function;
    bool present = false;
    std::string forwarder;  // the export forwards to "DLL.Function"
};

struct DependencyNode {
    enum class Found {
        File,        // at `path`, read
        ApiSet,      // an API-set name the system resolves itself
        NotFound,    // in none of `searched`
        Unreadable,  // at `path`, but not a DLL this process can load: `error` says why
    };
    std::string name;                   // as the importer names it
    bool delayed = false;               // delay-loaded by the importer
    Found found = Found::NotFound;
    std::string path;
    std::string error;
    std::vector<std::string> searched;  // the folders looked in, when not found
    bool exports_unknown = false;       // a Wine placeholder: `functions` are not judged
    std::vector<FunctionLookup> functions;  // what the importer takes from it
    std::string import_fault;           // its own import directory could not be read whole
    bool repeated = false;              // resolved already, earlier in the tree: its imports are shown there
    std::vector<DependencyNode> dependencies;  // its own imports, when not `repeated`
};

struct DependencyTree {
    std::vector<DependencyNode> dlls;   // the module's own imports
    std::string import_fault;           // the module's import directory could not be read whole
};

// `delay_search_path`, when given, is where delay-loaded DLLs (and what they import) are
// looked for instead: LoadLibrary at the first call does not search the module's own folder.
DependencyTree ResolveDependencies(const ModuleImage& module, const std::vector<std::string>& search_path,
                                   const std::vector<std::string>* delay_search_path = nullptr);

// What keeps the tree from loading, in tree order: a DLL not found or unreadable, a function
// missing from the DLL it is imported from, an import directory that could not be read.
struct Unresolved {
    std::string chain;     // the importers, e.g. "libstdc++-6.dll -> libgcc_s_dw2-1.dll"; empty: the module itself
    std::string dll;       // the DLL not found, unreadable or missing the function
    std::string function;  // the missing function ("#12" by ordinal); empty when the DLL itself is the problem
    std::string what;      // one line for a person
    bool delayed = false;  // in a DLL delay-loaded by its importer: it fails only at the first call into it
};
std::vector<Unresolved> Problems(const DependencyTree& tree);

// `api-ms-win-*` and `ext-ms-*`, in any case.
bool IsApiSetName(const std::string& dll);

}  // namespace gaugehost
