// The version block: a tree of {length, value length, type, key, value, children} blocks.
// A host needs none of it; Windows and file tools show it, and our modules promise its values.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "groups.h"
#include "read/version_block.h"

namespace gaugehost::check {

namespace {

// What is read from one version resource. `strings` points into the tree under `root`, so root
// must outlive it and stay unchanged.
struct Version {
    VersionBlock root;
    // The 52 bytes of fixed information as 13 words. Used here are 0 (signature), 1 (structure
    // version), 2 and 3 (file version) and 9 (file type).
    uint32_t fixed[13] = {};
    const VersionBlock* strings = nullptr;  // the first string table
    std::set<std::string> translations;     // "040904b0"
    std::map<std::string, std::string> values;
};

// Reads the block; on a fault says what, in `error`.
bool ReadVersion(const uint8_t* data, uint32_t size, Version& v, std::string& error) {
    if (!ParseVersionBlock(data, size, v.root, error)) return false;
    // Tested before the copy below, which takes 52 bytes and would read past a shorter value.
    if (v.root.value_bytes != 52) {
        error = "VS_VERSION_INFO holds " + std::to_string(v.root.value_bytes) + " bytes of fixed information, not 52";
        return false;
    }
    std::memcpy(v.fixed, v.root.value, 52);
    for (const VersionBlock& b : v.root.children) {
        // Further tables in the block are not read. With no table at all `strings` stays null and
        // `values` empty, so users of `strings` must test it.
        if (b.key == "StringFileInfo" && !b.children.empty()) v.strings = &b.children[0];
        if (b.key == "VarFileInfo")
            for (const VersionBlock& t : b.children)
                if (t.key == "Translation")
                    for (uint32_t i = 0; i + 4 <= t.value_bytes; i += 4) {
                        // Each translation is two little-endian 16-bit words, language then code
                        // page: the bytes 09 04 B0 04 give "040904b0", the form of a string
                        // table's key. A tail shorter than 4 bytes is passed over.
                        char key[16];
                        std::snprintf(key, sizeof key, "%04x%04x", t.value[i] | t.value[i + 1] << 8, t.value[i + 2] | t.value[i + 3] << 8);
                        v.translations.insert(key);
                    }
    }
    if (v.strings)
        for (const VersionBlock& s : v.strings->children) v.values[s.key] = Utf16(s.value, s.value_bytes);
    return true;
}

// Ours: the values our modules carry.
Result OurValues(const FoundResource& found, Version& v) {
    Result r;
    if (found.language != 0x409) r.fail("the version resource is in language " + Hex(found.language) + ", not 0x409");
    if (v.root.key != "VS_VERSION_INFO") r.fail("the root block is keyed '" + v.root.key + "', not VS_VERSION_INFO");
    if (v.fixed[0] != 0xFEEF04BD) r.fail("is " + Hex(v.fixed[0]) + ", not 0xFEEF04BD", "VS_VERSION_INFO.signature");
    if (v.fixed[1] != 0x00010000) r.fail("is " + Hex(v.fixed[1]) + ", not 0x10000", "VS_VERSION_INFO.struct_version");
    if (v.fixed[9] != 2) r.fail("is " + std::to_string(v.fixed[9]) + ", not 2 (DLL)", "VS_VERSION_INFO.file_type");
    if (!v.strings) {
        r.fail("has no string table", "StringFileInfo");
        return r;
    }
    // The translations were printed with lower-case hex digits, so a table keyed "040904B0"
    // matches only once lowered.
    if (!v.translations.count(Lower(v.strings->key))) r.fail("has no matching VarFileInfo.Translation", "StringFileInfo." + v.strings->key);
    for (const char* key : {"FileDescription", "FileVersion", "ProductName", "ProductVersion"}) {
        auto it = v.values.find(key);
        if (it == v.values.end() || it->second.empty()) r.fail("is missing or empty", "StringFileInfo." + v.strings->key + "." + key);
    }
    r.pass("VS_VERSION_INFO, DLL, \"" + v.values["ProductName"] + "\" under " + v.strings->key);
    return r;
}

}  // namespace

// Contract: a version resource a host can read; a warning without one.
void JudgeVersionBlock(const Subject& s, Result& r) {
    // 16 is the Windows resource type for version information.
    auto found = FindResource(*s.image, 16, 1);
    if (!found) return r.warn("no version resource with id 1: Windows shows no version for the file");
    Version v;
    std::string error;
    // An unreadable block is only a warning here; JudgeVersionValues() fails on the same error.
    if (!ReadVersion(found->data, found->resource.size, v, error)) return r.warn("the version resource cannot be read: " + error);
    char version[96];
    // Each word holds two parts of the version, the high half first: 0x00010002 and 0x00030004
    // print as 1.2.3.4.
    std::snprintf(version, sizeof version, "file version %u.%u.%u.%u", v.fixed[2] >> 16, v.fixed[2] & 0xFFFF, v.fixed[3] >> 16,
                  v.fixed[3] & 0xFFFF);
    std::string detail = version;
    if (!v.values["ProductName"].empty()) detail += ", \"" + v.values["ProductName"] + "\"";
    r.pass(detail + LanguageNote(found->language));
}

void JudgeVersionValues(const Subject& s, Result& r) {
    auto found = FindResource(*s.image, 16, 1);
    if (!found) return r.fail("no version resource with id 1 in language 0x409");
    Version v;
    std::string error;
    if (!ReadVersion(found->data, found->resource.size, v, error)) return r.fail(error);
    // Replaces the whole result, so anything put into `r` before this would be lost.
    r = OurValues(*found, v);
}

}  // namespace gaugehost::check
