// The format, the exports and the imports of the file.
#include "file_checks.h"

namespace gaugehost::check {

namespace {

std::string ExportName(const Export& e) { return e.name.empty() ? "@" + std::to_string(e.ordinal) : e.name; }

// What the host needs: both records, by name.
Result Exports(const ModuleImage& image) {
    Result r;
    for (const char* name : {"ImportTable", "Linkage"})
        if (!image.export_address(name)) r.fail(std::string("no export named ") + name);
    std::string found;
    for (const Export& e : image.exports()) found += (found.empty() ? "" : ", ") + ExportName(e);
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

Result Imports(const ModuleImage& image) {
    Result r;
    if (!image.has_imports())
        r.pass("no import directory");
    else
        r.skip("not judged: this host does not read import directories yet");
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
    for (uint32_t language : {0x409u, 0u}) {
        auto r = image.resource(type, id, language);
        if (!r) continue;
        const uint8_t* data = image.at(image.address_of_rva(r->rva), r->size);
        if (data) return FoundResource{*r, language, data};
    }
    return std::nullopt;
}

std::string LanguageNote(uint32_t language) {
    if (language == 0x409) return "";
    if (language == 0) return " in the neutral language (0x0)";
    return " in language " + Hex(language);
}

void FileChecks(const ModuleImage* image, const std::string& error, Results& r) {
    if (!image) {
        r["module-format"].fail(error);
        return;
    }
    r["module-format"].pass("32-bit x86 DLL, image " + std::to_string(image->size()) + " bytes");
    r["exports"] = Exports(*image);
    r["export-ordinals"] = ExportOrdinals(*image);
    r["imports"] = Imports(*image);
    r["no-import-directory"] = NoImportDirectory(*image);
    VersionChecks(*image, r);
}

}  // namespace gaugehost::check
