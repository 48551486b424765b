// The format, the exports and the imports of the file.
#include "groups.h"

#include "read/dependencies.h"
#include "run/search_path.h"

namespace gaugehost::check {

namespace {

std::string ExportName(const Export& e) { return e.name.empty() ? "@" + std::to_string(e.ordinal) : e.name; }

}  // namespace

void JudgeModuleFormat(const Subject& s, Result& r) {
    if (!s.image)
        r.fail(s.error);
    else
        r.pass("32-bit x86 DLL, image " + std::to_string(s.image->size()) + " bytes");
}

// Code that can be written to is what exploits look for, and some hosts refuse to map it;
// this host loads it, so it is a warning.
void JudgeSectionAccess(const Subject& s, Result& r) {
    size_t sections = 0;
    for (const Section& section : s.image->sections()) {
        ++sections;
        if (section.writable() && section.executable())
            r.warn("is both writable and executable (characteristics " + Hex(section.characteristics) + ")",
                   "section " + section.name);
    }
    r.pass(Count(sections, "section") + ", none both writable and executable");
}

// What the host needs: both records, by name.
void JudgeExports(const Subject& s, Result& r) {
    const ModuleImage& image = *s.image;
    for (const char* name : {"ImportTable", "Linkage"})
        if (!image.export_address(name)) r.fail(std::string("no export named ") + name);
    // A few names say what the module exports; a damaged table may claim thousands.
    constexpr size_t Shown = 8;
    const auto& exports = image.exports();
    std::string found;
    for (size_t i = 0; i < exports.size() && i < Shown; ++i) found += (found.empty() ? "" : ", ") + ExportName(exports[i]);
    if (exports.size() > Shown) found += ", ... and " + std::to_string(exports.size() - Shown) + " more";
    r.pass(found);
}

// Ours: exactly those two, as ordinals 1 and 2.
void JudgeExportOrdinals(const Subject& s, Result& r) {
    for (const Export& e : s.image->exports()) {
        const bool known = e.name == "ImportTable" || e.name == "Linkage";
        const uint32_t want = e.name == "Linkage" ? 2 : 1;
        if (!known)
            r.fail("is exported; our modules export only ImportTable and Linkage", "exports." + ExportName(e));
        else if (e.ordinal != want)
            r.fail("has ordinal " + std::to_string(e.ordinal) + ", not " + std::to_string(want), "exports." + e.name);
    }
    r.pass("ImportTable@1, Linkage@2 and nothing else");
}

// The imports as the Windows loader would resolve them, from the module's own folder on,
// before any of it is loaded: every DLL found, every function in it.
void JudgeImports(const Subject& s, Result& r) {
    const ImportDirectory& d = s.image->imports();
    if (!d.present && !d.delayed) return r.pass("no import directory");
    if (d.dlls.empty() && d.fault.empty()) return r.pass("an empty import directory: it imports nothing");
    const DependencyTree tree = ResolveOnThisSystem(*s.image, s.path);
    for (const Unresolved& u : Problems(tree))
        r.fail(u.what);
    std::string found;
    for (const DependencyNode& n : tree.dlls)
        found += (found.empty() ? "" : ", ") + n.name + " (" + Count(n.functions.size(), "function") + (n.delayed ? ", delay-loaded" : "") + ")";
    r.pass(found + ": all found on this system");
}

void JudgeNoImportDirectory(const Subject& s, Result& r) {
    if (s.image->has_imports())
        r.fail("the file has an import directory; our modules link no runtime and have none");
    else if (s.image->imports().delayed)
        r.fail("the file has a delay-load import directory; our modules link no runtime and import nothing");
    else
        r.pass("no import directory");
}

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

// A file that is no module has only its format judged; the rest say why they were not run.
void FileChecks(const ModuleImage* image, const std::string& error, const std::string& path, Results& r) {
    Subject s;
    s.image = image;
    s.error = error;
    s.path = path;
    if (image)
        JudgeStage(Stage::File, s, r);
    else
        JudgeModuleFormat(s, r[CheckId::ModuleFormat]);
}

}  // namespace gaugehost::check
