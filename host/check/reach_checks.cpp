// What the module imports that reaches past the panel's services (read/reach_table.h).
#include "groups.h"

#include "read/reach_table.h"

namespace gaugehost::check {

namespace {

// What a function that hides what follows hides, after its kind.
std::string Hidden(const ReachFunction& f) {
    if (!HidesWhatFollows(f)) return "";
    return f.name == "GetProcAddress" ? ": what it hands out by name is not among the imports"
                                      : ": what it loads by name is not among the imports";
}

}  // namespace

// A gauge needs nothing past the panel's services; what it imports beyond them is told by
// name, with the delay-loaded DLLs, whose functions the loader resolves only at the first call.
void JudgeOutsideImports(const Subject& s, Result& r) {
    size_t found = 0;
    for (const ImportedDll& dll : s.image->imports().dlls)
        for (const ImportedFunction& fn : dll.functions) {
            const ReachFunction* f = FindReach(dll.name, fn.by_ordinal ? "" : fn.name, fn.ordinal);
            if (!f) continue;
            ++found;
            r.warn(std::string(dll.delayed ? "delay-loads " : "imports ") + f->name + (fn.by_ordinal ? " (#" + std::to_string(fn.ordinal) + ")" : "") +
                   " from " + dll.name + " (" + ReachKindName(f->kind) + Hidden(*f) + ")");
        }
    if (!found) r.pass("imports nothing that reaches files, the network, other processes, the registry or the clipboard, nor loads code by name");
}

}  // namespace gaugehost::check
