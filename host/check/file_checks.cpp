// The format, the exports and the imports of the file.
#include "groups.h"

#include "read/dependencies.h"
#include "run/search_path.h"

namespace gaugehost::check {

namespace {

std::string ExportName(const Export& e) { return e.name.empty() ? "@" + std::to_string(e.ordinal) : e.name; }

// What the host needs: both records, by name.
Result Exports(const ModuleImage& image) {
    Result r;
    for (const char* name : {"ImportTable", "Linkage"})
        if (!image.export_address(name)) r.fail(std::string("no export named ") + name);
    // A few names say what the module exports; a damaged table may claim thousands.
    constexpr size_t Shown = 8;
    const auto& exports = image.exports();
    std::string found;
    for (size_t i = 0; i < exports.size() && i < Shown; ++i) found += (found.empty() ? "" : ", ") + ExportName(exports[i]);
    if (exports.size() > Shown) found += ", ... and " + std::to_string(exports.size() - Shown) + " more";
    r.pass(found);
    return r;
}

// Ours: exactly those two, as ordinals 1 and 2.
Result ExportOrdinals(const ModuleImage& image) {
    Result r;
    for (const Export& e : image.exports()) {
        const bool known = e.name == "ImportTable" || e.name == "Linkage";
        const uint32_t want = e.name == "Linkage" ? 2 : 1;
        if (!known)
            r.fail("is exported; our modules export only ImportTable and Linkage", "exports." + ExportName(e));
        else if (e.ordinal != want)
            r.fail("has ordinal " + std::to_string(e.ordinal) + ", not " + std::to_string(want), "exports." + e.name);
    }
    r.pass("ImportTable@1, Linkage@2 and nothing else");
    return r;
}

// The imports as the Windows loader would resolve them, from the module's own folder on,
// before any of it is loaded: every DLL found, every function in it.
Result Imports(const ModuleImage& image, const std::string& path) {
    Result r;
    const ImportDirectory& d = image.imports();
    if (!d.present) {
        r.pass("no import directory");
        return r;
    }
    if (d.dlls.empty() && d.fault.empty()) {
        r.pass("an empty import directory: it imports nothing");
        return r;
    }
    const DependencyTree tree = ResolveDependencies(image, DependencySearchPath(path));
    for (const Unresolved& u : Problems(tree))
        r.fail(u.what);
    std::string found;
    for (const DependencyNode& n : tree.dlls)
        found += (found.empty() ? "" : ", ") + n.name + " (" + Count(n.functions.size(), "function") + ")";
    r.pass(found + ": all found on this system");
    return r;
}

Result NoImportDirectory(const ModuleImage& image) {
    Result r;
    if (image.has_imports())
        r.fail("the file has an import directory; our modules link no runtime and have none");
    else
        r.pass("no import directory");
    return r;
}

}  // namespace

std::optional<FoundResource> FindResource(const ModuleImage& image, uint32_t type, uint32_t id) {
    auto r = image.find_resource(type, id);
    if (!r) return std::nullopt;
    const uint8_t* data = image.resource_bytes(*r);
    if (!data) return std::nullopt;
    return FoundResource{*r, r->language, data};
}

std::string LanguageNote(uint32_t language) {
    if (language == 0x409) return "";
    if (language == 0) return " in the neutral language (0x0)";
    return " in language " + Hex(language);
}

void FileChecks(const ModuleImage* image, const std::string& error, const std::string& path, Results& r) {
    if (!image) {
        r["module-format"].fail(error);
        return;
    }
    r["module-format"].pass("32-bit x86 DLL, image " + std::to_string(image->size()) + " bytes");
    r["exports"] = Exports(*image);
    r["export-ordinals"] = ExportOrdinals(*image);
    r["imports"] = Imports(*image, path);
    r["no-import-directory"] = NoImportDirectory(*image);
    VersionChecks(*image, r);
}

}  // namespace gaugehost::check
