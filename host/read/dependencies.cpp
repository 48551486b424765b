/*
 * Walks the DLLs a module imports, and what those import in turn, into a tree, then flattens that
 * tree into a list of what would fail. ResolveDependencies() hands the module's import directory
 * to a Resolver, which looks for each DLL, checks the functions asked of it against its exports
 * and recurses into its own imports. The Resolver remembers files and folder listings, so a DLL
 * met again is neither read nor descended into a second time. Problems() works afterwards from the
 * finished tree alone.
 */
#include "dependencies.h"
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace gaugehost {

namespace {

// A folder with neither kind of slash, such as "gauges", gets a backslash, as does one that mixes
// both; "/opt/dlls" gets a forward slash.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    if (last == '\\' || last == '/') return folder + name;
    // Windows folders use backslashes; a native build's tests pass POSIX folders.
    const bool posix = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    return folder + (posix ? "/" : "\\") + name;
}

// What one DLL file offers, read once however often it is imported.
struct DllFile {
    DependencyNode::Found found = DependencyNode::Found::NotFound;
    std::string path, error;
    std::vector<std::string> searched;
    bool placeholder = false;
    std::map<std::string, std::string> names;       // name -> forwarder ("" when none)
    // Named exports are entered here too, so an import by ordinal finds them; `names` leaves out
    // exports that have no name.
    std::map<uint32_t, std::string> ordinals;       // ordinal -> forwarder
    ImportDirectory imports;
};

// Holds the two folder lists by reference, so both must outlive it.
class Resolver {
public:
    Resolver(const std::vector<std::string>& folders, const std::vector<std::string>& delay_folders)
        : folders_(&folders), normal_(folders), delayed_(delay_folders) {}

    void resolve(const ImportDirectory& imports, std::vector<DependencyNode>& out) {
        for (const ImportedDll& dll : imports.dlls) out.push_back(node(dll));
    }

private:
    // Ends import cycles: a DLL's entry is in `files_` before its own imports are resolved. If A
    // imports B and B imports A, the second visit to A finds the entry, marks the node repeated
    // and goes no deeper.
    DependencyNode node(const ImportedDll& dll) {
        DependencyNode n;
        n.name = dll.name;
        n.delayed = dll.delayed;
        // A delay-loaded DLL, and all it imports in turn, is looked for where LoadLibrary looks.
        const std::vector<std::string>* outer = folders_;
        // Must precede the lookup below, which reads `folders_`. Each return puts the old list
        // back; otherwise the siblings that follow a delay-loaded DLL would be looked for in its
        // folders.
        if (dll.delayed) folders_ = &delayed_;
        std::string file = dll.name;
        if (file.find('.') == std::string::npos) file += ".dll";
        // The same name can lead to different files in the two folder lists, so they are cached
        // apart: a delay-loaded "Foo" becomes "delayed:foo.dll". When both lists are one object
        // the addresses match and the entries are shared.
        const std::string key = (folders_ == &normal_ ? "" : "delayed:") + Lower(file);
        const bool first = !files_.count(key);
        const DllFile& f = first ? (files_[key] = find(file)) : files_[key];
        // Done for repeated nodes as well, because each importer asks for its own set of
        // functions.
        resolve_functions(n, dll, f);
        if (f.found != DependencyNode::Found::File) {
            folders_ = outer;
            return n;
        }
        n.import_fault = f.imports.fault;
        if (!first) {
            n.repeated = true;
            folders_ = outer;
            return n;
        }
        const ImportDirectory imports = f.imports;  // `files_` may grow while resolving
        resolve(imports, n.dependencies);
        folders_ = outer;
        return n;
    }

    void resolve_functions(DependencyNode& n, const ImportedDll& dll, const DllFile& f) {
        n.found = f.found;
        n.path = f.path;
        n.error = f.error;
        n.searched = f.searched;
        n.exports_unknown = f.placeholder;
        for (const ImportedFunction& fn : dll.functions) {
            FunctionLookup l;
            l.function = fn;
            // There is no export table to check for an API set, and a placeholder's is not
            // consulted, so their functions count as present; `exports_unknown` marks the
            // placeholder case.
            if (f.found == DependencyNode::Found::ApiSet || f.placeholder) {
                l.present = true;
            } else if (f.found == DependencyNode::Found::File) {
                if (fn.by_ordinal) {
                    auto it = f.ordinals.find(fn.ordinal);
                    l.present = it != f.ordinals.end();
                    if (l.present) l.forwarder = it->second;
                } else {
                    auto it = f.names.find(fn.name);
                    l.present = it != f.names.end();
                    if (l.present) l.forwarder = it->second;
                }
            }
            n.functions.push_back(std::move(l));
        }
    }

    // The first folder that holds the file decides. If that file cannot be read the search stops
    // there, and later folders are not tried. `searched` is filled only when no folder has it.
    DllFile find(const std::string& file) {
        DllFile f;
        if (IsApiSetName(file)) {
            f.found = DependencyNode::Found::ApiSet;
            return f;
        }
        for (const std::string& folder : *folders_) {
            const std::string path = locate(folder, file);
            if (path.empty()) continue;
            f.path = path;
            std::string error;
            auto image = ModuleImage::FromFile(path, error, ModuleImage::Kind::Dependency);
            if (!image) {
                f.found = DependencyNode::Found::Unreadable;
                f.error = error;
                return f;
            }
            f.found = DependencyNode::Found::File;
            static const char placeholder[] = "Wine placeholder DLL";
            // Offset 0x40 is just past the 64-byte DOS header. The size less one leaves out the
            // terminating zero, so 20 characters are compared.
            if (const uint8_t* p = image->at(image->base() + 0x40, sizeof placeholder - 1))
                f.placeholder = std::memcmp(p, placeholder, sizeof placeholder - 1) == 0;
            for (const Export& e : image->exports()) {
                // `emplace` keeps the first entry when a name or ordinal occurs twice.
                if (!e.name.empty()) f.names.emplace(e.name, e.forwarder);
                f.ordinals.emplace(e.ordinal, e.forwarder);
            }
            f.imports = image->imports();
            return f;
        }
        f.searched = *folders_;
        return f;
    }

    // The path of `file` in `folder`, its name matched without regard to case; empty if none.
    std::string locate(const std::string& folder, const std::string& file) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const std::string direct = Join(folder, file);
        if (fs::is_regular_file(fs::path(direct), ec)) return direct;
        // `fresh` is true only the first time a folder is asked for, so its listing is read once.
        // A folder that cannot be opened keeps an empty listing, and later lookups in it find
        // nothing.
        auto [it, fresh] = listings_.try_emplace(folder);
        if (fresh)
            for (fs::directory_iterator d(fs::path(folder), ec), end; !ec && d != end; d.increment(ec))
                it->second.emplace(Lower(d->path().filename().string()), d->path().filename().string());
        auto hit = it->second.find(Lower(file));
        return hit == it->second.end() ? std::string() : Join(folder, hit->second);
    }

    const std::vector<std::string>* folders_;  // where the DLL being resolved is looked for
    const std::vector<std::string>& normal_;
    const std::vector<std::string>& delayed_;
    std::map<std::string, DllFile> files_;  // by lower-case file name
    std::map<std::string, std::map<std::string, std::string>> listings_;  // folder -> lower-case name -> name
};

std::string FunctionName(const ImportedFunction& f) {
    return f.by_ordinal ? "#" + std::to_string(f.ordinal) : Printable(f.name);
}

// Goes depth first, with `chain` naming the importers so far, as in "a.dll -> b.dll"; it is empty
// for the module's own imports. A DLL that is missing is reported for each importer that asks for
// it.
void Collect(const std::vector<DependencyNode>& nodes, const std::string& chain, std::vector<Unresolved>& out) {
    const std::string by = chain.empty() ? "the module" : chain;
    for (const DependencyNode& n : nodes) {
        const std::string dll = Printable(n.name);
        // A delay-loaded DLL is not needed to load: what is missing in it shows at the first call.
        const std::string imported = n.delayed ? ", delay-loaded by " : ", imported by ";
        const std::string later = n.delayed ? " (the module loads, but its first call into " + dll + " fails)" : "";
        switch (n.found) {
        case DependencyNode::Found::NotFound: {
            std::string folders;
            for (const std::string& f : n.searched) folders += (folders.empty() ? "" : "; ") + Shown(f);
            out.push_back({chain, n.name, "", dll + imported + by + ", is not found (searched: " + folders + ")" + later, n.delayed});
            continue;
        }
        case DependencyNode::Found::Unreadable:
            out.push_back({chain, n.name, "", dll + imported + by + ", is found at " + Shown(n.path) + " but " + n.error + later, n.delayed});
            continue;
        case DependencyNode::Found::ApiSet: continue;
        case DependencyNode::Found::File: break;
        }
        for (const FunctionLookup& l : n.functions)
            if (!l.present)
                out.push_back({chain, n.name, FunctionName(l.function),
                               dll + " (" + Shown(n.path) + ") does not export " + FunctionName(l.function) + ", which " + by +
                                   (n.delayed ? " delay-loads" : " imports") + later,
                               n.delayed});
        const std::string next = chain.empty() ? dll : chain + " -> " + dll;
        // A repeated node carries the same fault, so it is reported at the first one only. The
        // chain is `next` because the DLL itself is the importer whose directory failed.
        if (!n.import_fault.empty() && !n.repeated)
            out.push_back({next, n.name, "", dll + " (" + Shown(n.path) + ") has an import directory that cannot be read: " + n.import_fault, n.delayed});
        // Whatever a delay-loaded DLL needs is needed only when it is loaded.
        const size_t before = out.size();
        Collect(n.dependencies, next, out);
        if (n.delayed)
            for (size_t i = before; i < out.size(); ++i) out[i].delayed = true;
    }
}

}  // namespace

// Looks at the prefix alone, in any letter case: "API-MS-Win-Core-File-L1-1-0.dll" matches. find()
// then skips the disk for such names.
bool IsApiSetName(const std::string& dll) {
    const std::string l = Lower(dll);
    return l.rfind("api-ms-win-", 0) == 0 || l.rfind("ext-ms-", 0) == 0;
}

DependencyTree ResolveDependencies(const ModuleImage& module, const std::vector<std::string>& search_path,
                                   const std::vector<std::string>* delay_search_path) {
    DependencyTree tree;
    tree.import_fault = module.imports().fault;
    // Without a delay list both parameters refer to `search_path` itself, not a copy, which the
    // address comparison in node() relies on.
    Resolver(search_path, delay_search_path ? *delay_search_path : search_path).resolve(module.imports(), tree.dlls);
    return tree;
}

// A fault in the module's own directory comes first, with no chain or DLL name.
std::vector<Unresolved> Problems(const DependencyTree& tree) {
    std::vector<Unresolved> out;
    if (!tree.import_fault.empty()) out.push_back({"", "", "", "the module's import directory cannot be read: " + tree.import_fault});
    Collect(tree.dlls, "", out);
    return out;
}

}  // namespace gaugehost
