#include "module_image.h"
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace gaugehost {

namespace {

constexpr uint16_t MachineI386 = 0x14C;
constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint16_t MachineArm64 = 0xAA64;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint16_t FileIsDll = 0x2000;
constexpr uint32_t LargestImage = 64u << 20;  // far beyond any gauge; guards the layout
constexpr uint32_t Page = 0x1000;

// Where the PE32 headers keep what the host reads.
constexpr size_t PeHeaderPointer = 0x3C;  // in the DOS header: the PE signature's offset
constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t CoffHeaderBytes = 20;    // the optional header follows
constexpr size_t SectionEntryBytes = 40;
constexpr size_t DirectoryEntryBytes = 8;  // rva, size
// Offsets within the optional header.
constexpr size_t ImageBaseAt = 28;
constexpr size_t SectionAlignmentAt = 32;
constexpr size_t SizeOfImageAt = 56;
constexpr size_t SizeOfHeadersAt = 60;
constexpr size_t DirectoryCountAt = 92;
constexpr size_t FirstDirectoryAt = 96;   // where the data directory starts: the fixed part ends

enum Directory { ExportDirectory = 0, ImportDirectoryIndex = 1, ResourceDirectory = 2, BaseRelocations = 5, BoundImports = 11, DelayImports = 13 };

template <class T>
bool Get(const uint8_t* data, size_t size, size_t offset, T& out) {
    if (offset > size || size - offset < sizeof(T)) return false;
    std::memcpy(&out, data + offset, sizeof(T));
    return true;
}

uint64_t AlignUp(uint64_t n, uint32_t alignment) { return (n + alignment - 1) / alignment * alignment; }

}  // namespace

std::string Printable(const std::string& raw) {
    std::string out;
    for (unsigned char c : raw) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(char(c));
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

// What the headers say, read from the start of a file or a mapped image.
struct ModuleImage::Layout {
    uint32_t image_base = 0;
    uint32_t size_of_image = 0;
    uint32_t size_of_headers = 0;
    uint32_t header_extent = 0;
    uint32_t directory_rva[16] = {};
    uint32_t directory_size[16] = {};
    struct Raw {
        Section section;
        uint32_t file_offset = 0;
        uint32_t file_size = 0;
    };
    std::vector<Raw> sections;
};

namespace {

using Layout = ModuleImage::Layout;

// The bytes the header reader may touch: a whole file, which must also hold every section's
// stored bytes, or the headers of a mapping.
struct HeaderBytes {
    const uint8_t* data;
    size_t size;
    bool from_file;
    template <class T>
    bool get(size_t offset, T& out) const {
        return Get(data, size, offset, out);
    }
};

// The COFF file header's fields the host reads, and the optional header's magic after it.
struct FileHeader {
    size_t offset = 0;  // just after the PE signature
    uint16_t machine = 0;
    uint16_t sections = 0;  // entries of the section table
    uint16_t optional_size = 0;
    uint16_t characteristics = 0;
    uint16_t magic = 0;
    size_t optional_header() const { return offset + CoffHeaderBytes; }
    size_t section_table() const { return optional_header() + optional_size; }
    size_t section_table_end() const { return section_table() + SectionEntryBytes * size_t(sections); }
};

// The DOS header's pointer to the PE signature, and the signature there.
bool FindPeHeader(const HeaderBytes& b, uint32_t& pe, std::string& error) {
    if (b.size < 64 || b.data[0] != 'M' || b.data[1] != 'Z') {
        error = "is not a Windows module (no MZ header)";
        return false;
    }
    uint32_t signature = 0;
    if (!b.get(PeHeaderPointer, pe) || !b.get(pe, signature) || signature != PeSignature) {
        error = "is not a Windows module (no PE header)";
        return false;
    }
    return true;
}

bool ReadFileHeader(const HeaderBytes& b, uint32_t pe, FileHeader& f, std::string& error) {
    f.offset = size_t(pe) + sizeof PeSignature;
    if (!b.get(f.offset, f.machine) || !b.get(f.offset + 2, f.sections) || !b.get(f.offset + 16, f.optional_size) ||
        !b.get(f.offset + 18, f.characteristics) || !b.get(f.optional_header(), f.magic)) {
        error = "is a truncated Windows module (its headers end early)";
        return false;
    }
    return true;
}

// A gauge module, and every DLL it loads with it, is a 32-bit x86 DLL.
bool CheckX86Dll(const FileHeader& f, std::string& error) {
    if (f.machine == MachineAmd64 || f.machine == MachineArm64 || f.magic == Pe32PlusMagic) {
        error = "is a 64-bit module; gauge modules are 32-bit x86";
        return false;
    }
    if (f.machine != MachineI386) {
        error = "is built for machine " + Hex(f.machine, 4) + "; gauge modules are 32-bit x86";
        return false;
    }
    if (f.magic != Pe32Magic) {
        error = "has an optional header of unknown kind " + Hex(f.magic, 4);
        return false;
    }
    if (!(f.characteristics & FileIsDll)) {
        error = "is a program, not a DLL";
        return false;
    }
    return true;
}

// The optional header's fields that only reading the headers needs.
struct OptionalHeader {
    uint32_t section_alignment = 0;
    uint32_t directories = 0;  // entries of the data directory the header declares
};

bool ReadOptionalHeader(const HeaderBytes& b, const FileHeader& f, Layout& h, OptionalHeader& o, std::string& error) {
    const size_t opt = f.optional_header();
    if (f.optional_size < FirstDirectoryAt || !b.get(opt + ImageBaseAt, h.image_base) ||
        !b.get(opt + SectionAlignmentAt, o.section_alignment) || !b.get(opt + SizeOfImageAt, h.size_of_image) ||
        !b.get(opt + SizeOfHeadersAt, h.size_of_headers) || !b.get(opt + DirectoryCountAt, o.directories)) {
        error = "is a truncated Windows module (its optional header ends early)";
        return false;
    }
    if (h.size_of_image == 0 || h.size_of_image > LargestImage || h.size_of_headers > h.size_of_image) {
        error = "has an image size of " + std::to_string(h.size_of_image) + " bytes, which no gauge module has";
        return false;
    }
    if (o.section_alignment == 0 || (o.section_alignment & (o.section_alignment - 1))) {
        error = "has a section alignment of " + Hex(o.section_alignment) + ", not a power of two";
        return false;
    }
    return true;
}

// The entries the header declares and its size holds; the others stay zero.
void ReadDataDirectories(const HeaderBytes& b, const FileHeader& f, const OptionalHeader& o, Layout& h) {
    const size_t opt = f.optional_header();
    for (uint32_t i = 0; i < std::size(h.directory_rva) && i < o.directories && FirstDirectoryAt + DirectoryEntryBytes * (i + 1) <= f.optional_size; ++i) {
        b.get(opt + FirstDirectoryAt + DirectoryEntryBytes * i, h.directory_rva[i]);
        b.get(opt + FirstDirectoryAt + DirectoryEntryBytes * i + 4, h.directory_size[i]);
    }
}

// Everything the loader reads from the headers must lie within SizeOfHeaders, or the
// mapped headers would hold less than the file's.
bool CheckHeadersFit(const HeaderBytes& b, const FileHeader& f, const Layout& h, std::string& error) {
    const size_t table_end = f.section_table_end();
    if (table_end > h.size_of_headers) {
        error = "has a SizeOfHeaders of " + Hex(h.size_of_headers) + ", but its headers run to byte " + Hex(uint32_t(table_end)) +
                " (the end of the section table)";
        return false;
    }
    if (table_end > b.size) {
        error = b.from_file ? "is truncated: the file ends at byte " + std::to_string(b.size) + ", its section table needs " +
                                  std::to_string(table_end)
                            : "is a truncated Windows module (its section table ends early)";
        return false;
    }
    if (b.from_file && h.size_of_headers > b.size) {
        error = "is truncated: the file ends at byte " + std::to_string(b.size) + ", its headers need " + std::to_string(h.size_of_headers);
        return false;
    }
    return true;
}

// One entry of the section table, which lies inside the bytes (CheckHeadersFit).
Layout::Raw ReadSectionEntry(const HeaderBytes& b, size_t entry) {
    Layout::Raw raw;
    char name[9] = {};
    std::memcpy(name, b.data + entry, 8);
    raw.section.name = name;
    b.get(entry + 8, raw.section.size);
    b.get(entry + 12, raw.section.rva);
    b.get(entry + 16, raw.file_size);
    b.get(entry + 20, raw.file_offset);
    b.get(entry + 36, raw.section.characteristics);
    if (raw.section.size == 0) raw.section.size = raw.file_size;
    return raw;
}

// Section `index` inside the image and after `previous_end`, where what comes before it
// ends; sets what the loader maps of it.
bool PlaceSection(Section& sec, uint16_t index, uint32_t previous_end, const Layout& h, uint32_t section_alignment,
                  std::string& error) {
    const std::string named = "a section " + Printable(sec.name);
    if (sec.rva > h.size_of_image || sec.size > h.size_of_image - sec.rva) {
        error = "has " + named + " that lies outside its image";
        return false;
    }
    if (sec.rva < previous_end) {
        error = "has " + named + " at " + Hex(sec.rva) + " that overlaps " +
                (index ? "the section before it, which runs to " : "the headers, which run to ") + Hex(previous_end);
        return false;
    }
    sec.mapped = uint32_t(std::min<uint64_t>(AlignUp(sec.size, section_alignment), h.size_of_image - sec.rva));
    return true;
}

// What a placed section must be besides: not writable and shared, for a gauge module, and
// held whole by a file.
bool CheckSection(const HeaderBytes& b, const Layout::Raw& raw, ModuleImage::Kind kind, std::string& error) {
    const Section& sec = raw.section;
    if (kind == ModuleImage::Kind::GaugeModule && sec.writable() && sec.shared()) {
        error = "has a section " + Printable(sec.name) +
                " that is writable and shared between processes: one process's gauge state would leak "
                "into every other that loads the module";
        return false;
    }
    const uint32_t stored = std::min(raw.file_size, sec.size);
    if (b.from_file && stored && uint64_t(raw.file_offset) + stored > b.size) {
        error = "is truncated: the file ends at byte " + std::to_string(b.size) + ", section " + Printable(sec.name) + " needs " +
                std::to_string(uint64_t(raw.file_offset) + stored);
        return false;
    }
    return true;
}

// Sections in ascending order and apart, after the headers as mapped.
bool ReadSectionTable(const HeaderBytes& b, const FileHeader& f, uint32_t section_alignment, ModuleImage::Kind kind, Layout& h,
                      std::string& error) {
    uint32_t previous_end = h.header_extent;
    for (uint16_t i = 0; i < f.sections; ++i) {
        Layout::Raw raw = ReadSectionEntry(b, f.section_table() + SectionEntryBytes * size_t(i));
        if (!PlaceSection(raw.section, i, previous_end, h, section_alignment, error) || !CheckSection(b, raw, kind, error))
            return false;
        previous_end = raw.section.rva + raw.section.mapped;
        h.sections.push_back(raw);
    }
    return true;
}

// `size` bytes at `data` are all the reader may touch: the file, or the mapped headers.
bool ReadHeaders(const uint8_t* data, size_t size, bool from_file, ModuleImage::Kind kind, Layout& h, std::string& error) {
    const HeaderBytes b{data, size, from_file};
    uint32_t pe = 0;
    FileHeader f;
    OptionalHeader o;
    if (!FindPeHeader(b, pe, error) || !ReadFileHeader(b, pe, f, error) || !CheckX86Dll(f, error) ||
        !ReadOptionalHeader(b, f, h, o, error))
        return false;
    ReadDataDirectories(b, f, o, h);
    if (!CheckHeadersFit(b, f, h, error)) return false;
    h.header_extent = uint32_t(std::min<uint64_t>(AlignUp(h.size_of_headers, o.section_alignment), h.size_of_image));
    return ReadSectionTable(b, f, o.section_alignment, kind, h, error);
}

}  // namespace

std::optional<ModuleImage> ModuleImage::FromFile(const std::string& path, std::string& error, Kind kind) {
    const std::optional<std::string> file = ReadWholeFile(path);
    if (!file) {
        error = "cannot be opened (no such file, or not readable)";
        return std::nullopt;
    }
    return FromBytes(reinterpret_cast<const uint8_t*>(file->data()), file->size(), error, kind);
}

std::optional<ModuleImage> ModuleImage::FromBytes(const uint8_t* data, size_t size, std::string& error, Kind kind) {
    return Build(data, size, true, 0, error, kind);
}

std::optional<ModuleImage> ModuleImage::FromLoaded(const void* base, uint32_t mapped, std::string& error) {
    const uint8_t* data = static_cast<const uint8_t*>(base);
    // The first page is always mapped; the headers may declare more.
    size_t header_bytes = std::min<uint32_t>(mapped, Page);
    uint32_t pe = 0, size_of_headers = 0;
    if (Get(data, header_bytes, PeHeaderPointer, pe) &&
        Get(data, header_bytes, size_t(pe) + sizeof PeSignature + CoffHeaderBytes + SizeOfHeadersAt, size_of_headers) &&
        size_of_headers > header_bytes)
        header_bytes = std::min(mapped, size_of_headers);
    return Build(data, header_bytes, false, mapped, error, Kind::GaugeModule);
}

std::optional<ModuleImage> ModuleImage::Build(const uint8_t* data, size_t size, bool from_file, uint32_t mapped,
                                              std::string& error, Kind kind) {
    Layout h;
    if (!ReadHeaders(data, size, from_file, kind, h, error)) return std::nullopt;
    ModuleImage image;
    if (from_file) {
        if (uint64_t(h.image_base) + h.size_of_image >= 0x100000000ull) {
            error = "has a preferred base that leaves no room for its image";
            return std::nullopt;
        }
        image.owned_.assign(h.size_of_image, 0);
        std::memcpy(image.owned_.data(), data, h.size_of_headers);
        // Like the loader: the raw data up to the virtual size, the rest zero.
        for (const Layout::Raw& raw : h.sections) {
            const uint32_t n = std::min(raw.file_size, raw.section.size);
            if (n) std::memcpy(image.owned_.data() + raw.section.rva, data + raw.file_offset, n);
        }
        image.base_ = h.image_base;
    } else {
        if (h.size_of_image > mapped) {
            error = "has a SizeOfImage of " + std::to_string(h.size_of_image) + " bytes, but its mapping holds only " +
                    std::to_string(mapped);
            return std::nullopt;
        }
        image.mapping_ = const_cast<uint8_t*>(data);
        image.base_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    }
    image.size_ = h.size_of_image;
    image.image_base_ = h.image_base;
    image.size_of_headers_ = h.size_of_headers;
    image.header_extent_ = h.header_extent;
    for (const Layout::Raw& raw : h.sections) image.sections_.push_back(raw.section);
    if (!image.take_directories(h, error)) return std::nullopt;
    return image;
}

bool ModuleImage::take_directories(const Layout& h, std::string& error) {
    // The host reads these before any of the module runs; one it cannot read is the file's fault.
    auto reachable = [&](const char* what, uint32_t rva, uint32_t bytes) {
        if (!rva) return true;
        const uint32_t address = base_ + rva;
        if (!contains(address, bytes)) {
            error = std::string("has its ") + what + " at " + Hex(rva) + ", outside its image";
            return false;
        }
        if (!readable(address, bytes)) {
            error = std::string("has its ") + what + " in " + place_of(address) + ", which has no read access";
            return false;
        }
        return true;
    };
    if (!reachable("export directory", h.directory_rva[ExportDirectory], 40) ||
        !reachable("resource directory", h.directory_rva[ResourceDirectory], 16))
        return false;
    resource_rva_ = h.directory_rva[ResourceDirectory];
    parse_exports(h.directory_rva[ExportDirectory], h.directory_size[ExportDirectory]);
    parse_imports(h.directory_rva[ImportDirectoryIndex]);
    imports_.bound = h.directory_rva[BoundImports] != 0;
    parse_delay_imports(h.directory_rva[DelayImports], h.directory_size[DelayImports]);
    relocatable_ = h.directory_rva[BaseRelocations] != 0 && h.directory_size[BaseRelocations] != 0;
    return true;
}

uint32_t ModuleImage::region_end(uint32_t address) const {
    if (!contains(address, 1)) return 0;
    const uint32_t rva = address - base_;
    if (rva < header_extent_) return base_ + header_extent_;
    // Sections are in ascending order and apart (the headers are refused otherwise).
    auto after = std::upper_bound(sections_.begin(), sections_.end(), rva, [](uint32_t r, const Section& s) { return r < s.rva; });
    if (after != sections_.begin()) {
        const Section& s = *(after - 1);
        if (rva - s.rva < s.mapped) return base_ + s.rva + s.mapped;
    }
    return base_ + (after == sections_.end() ? size_ : after->rva);
}

bool ModuleImage::readable(uint32_t address, uint32_t bytes) const {
    if (!contains(address, bytes)) return false;
    uint32_t rva = address - base_;
    const uint32_t end = rva + bytes;
    while (rva < end) {
        if (rva < header_extent_) {
            rva = header_extent_;
            continue;
        }
        const Section* s = section_of(base_ + rva);
        if (!s || !s->readable()) return false;
        rva = s->rva + s->mapped;
    }
    return true;
}

std::string ModuleImage::place_of(uint32_t address) const {
    if (!contains(address, 1)) return "no part of the image";
    if (address - base_ < header_extent_) return "the headers";
    if (const Section* s = section_of(address)) return "section " + Printable(s->name);
    return "no section (a gap between sections)";
}

const Section* ModuleImage::section_of(uint32_t address) const {
    if (!contains(address, 1)) return nullptr;
    const uint32_t rva = address - base_;
    auto after = std::upper_bound(sections_.begin(), sections_.end(), rva, [](uint32_t r, const Section& s) { return r < s.rva; });
    if (after == sections_.begin()) return nullptr;
    const Section& s = *(after - 1);
    return rva - s.rva < s.mapped ? &s : nullptr;
}

bool ModuleImage::writable(uint32_t address, uint32_t bytes) const {
    if (bytes == 0 || !contains(address, bytes)) return false;
    const Section* first = section_of(address);
    return first && first == section_of(address + bytes - 1) && first->writable();
}

bool ModuleImage::executable(uint32_t address) const {
    const Section* s = section_of(address);
    return s && s->executable();
}

std::optional<std::string> ModuleImage::text(uint32_t address, uint32_t limit) const {
    if (!readable(address, 1)) return std::nullopt;
    // The readable run from `address`: its region, and the ones after it while they are readable.
    uint32_t end = address;
    while (end - address < limit && readable(end, 1)) end = region_end(end);
    const uint32_t span = std::min(end - address, limit);
    const uint8_t* p = image_bytes() + (address - base_);
    const void* nul = std::memchr(p, 0, span);
    if (!nul) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
}

void ModuleImage::parse_exports(uint32_t rva, uint32_t bytes) {
    exports_.clear();
    if (!rva) return;
    const uint32_t dir = base_ + rva;
    uint32_t ordinal_base = 0, functions = 0, names = 0, function_rva = 0, name_rva = 0, ordinal_rva = 0;
    read(dir + 16, ordinal_base);
    read(dir + 20, functions);
    read(dir + 24, names);
    read(dir + 28, function_rva);
    read(dir + 32, name_rva);
    read(dir + 36, ordinal_rva);
    // Bounded by the image: a table that leaves it is read up to where it does.
    std::map<uint32_t, std::string> named;
    for (uint32_t i = 0; i < names; ++i) {
        uint32_t name = 0;
        uint16_t index = 0;
        if (!read(base_ + name_rva + 4 * i, name) || !read(base_ + ordinal_rva + 2 * i, index)) break;
        if (index >= functions) continue;
        if (auto t = text(base_ + name)) named.emplace(index, *t);
    }
    for (uint32_t i = 0; i < functions; ++i) {
        Export e;
        if (!read(base_ + function_rva + 4 * i, e.rva)) break;
        if (!e.rva) continue;
        e.ordinal = ordinal_base + i;
        if (auto n = named.find(i); n != named.end()) e.name = n->second;
        // An address inside the export directory is the text of a forwarder, "DLL.Function".
        if (e.rva >= rva && e.rva - rva < bytes) e.forwarder = text(base_ + e.rva).value_or("?");
        exports_.push_back(std::move(e));
    }
}

void ModuleImage::parse_imports(uint32_t rva) {
    imports_ = {};
    imports_.present = rva != 0;
    if (!rva) return;
    auto where = [&](uint32_t address) {
        return contains(address, 1) ? " before the end of " + place_of(address) : std::string(" inside the image");
    };
    for (uint32_t i = 0;; ++i) {
        const uint32_t d = base_ + rva + 20 * i;
        const std::string at = "import descriptor " + std::to_string(i);
        uint32_t names = 0, name = 0, thunks = 0;
        if (!read(d, names) || !read(d + 12, name) || !read(d + 16, thunks)) {
            imports_.fault = contains(d, 20) && !readable(d, 20)
                                 ? at + " lies in " + place_of(d) + ", which has no read access"
                                 : "the import directory has no null descriptor" + where(base_ + rva);
            return;
        }
        // The loader stops at the first descriptor without a name or without a thunk list.
        if (!name || !thunks) return;
        ImportedDll dll;
        auto dll_name = text(base_ + name);
        if (!dll_name) {
            imports_.fault = at + "'s DLL name at " + Hex(name) + " is not a NUL-ended text inside the readable image";
            return;
        }
        dll.name = *dll_name;
        if (!parse_functions(dll, base_ + (names ? names : thunks), base_)) return;
        imports_.dlls.push_back(std::move(dll));
    }
}

// The functions of one DLL, from its list of thunks at `list`: each by ordinal, or the
// address of its hint and name, `pointer_base` plus the thunk. False, with the fault noted and
// `dll` kept with what came before it, when the list leaves the readable image.
bool ModuleImage::parse_functions(ImportedDll& dll, uint32_t list, uint32_t pointer_base) {
    auto where = [&](uint32_t address) {
        return contains(address, 1) ? " before the end of " + place_of(address) : std::string(" inside the image");
    };
    for (uint32_t j = 0;; ++j) {
        uint32_t thunk = 0;
        if (!read(list + 4 * j, thunk)) {
            imports_.fault = "the function list of " + Printable(dll.name) +
                             (j ? " has no null end" + where(list) : " at " + Hex(list - base_) + " lies outside the readable image");
            imports_.dlls.push_back(std::move(dll));
            return false;
        }
        if (!thunk) return true;
        ImportedFunction f;
        if (thunk & 0x80000000u) {
            f.by_ordinal = true;
            f.ordinal = thunk & 0xFFFF;
        } else {
            auto fn = text(pointer_base + thunk + 2);
            if (!read(pointer_base + thunk, f.hint) || !fn) {
                imports_.fault = "function " + std::to_string(j) + " of " + Printable(dll.name) + " names its hint and name at " +
                                 Hex(thunk) + ", not inside the readable image";
                imports_.dlls.push_back(std::move(dll));
                return false;
            }
            f.name = *fn;
        }
        dll.functions.push_back(std::move(f));
    }
}

// The delay-load directory: 32-byte descriptors up to the first without a DLL name, or as
// many as the directory's size holds (a linker may write them without a null one after), each
// with its attributes (bit 0: its pointers are RVAs; else, in the oldest form, addresses), the
// DLL's name and its name table, which reads like an import's function list.
void ModuleImage::parse_delay_imports(uint32_t rva, uint32_t bytes) {
    imports_.delayed = rva != 0;
    if (!rva || !imports_.fault.empty()) return;
    const uint32_t count = bytes >= 32 ? bytes / 32 : 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = base_ + rva + 32 * i;
        const std::string at = "delay-load descriptor " + std::to_string(i);
        uint32_t attributes = 0, name = 0, names = 0;
        if (!read(d, attributes) || !read(d + 4, name) || !read(d + 16, names)) {
            imports_.fault = contains(d, 32) && !readable(d, 32) ? at + " lies in " + place_of(d) + ", which has no read access"
                                                                 : "the delay-load directory has no null descriptor";
            return;
        }
        if (!name) return;
        const uint32_t pointer_base = (attributes & 1) ? base_ : 0;
        ImportedDll dll;
        dll.delayed = true;
        auto dll_name = text(pointer_base + name);
        if (!dll_name) {
            imports_.fault = at + "'s DLL name at " + Hex(name) + " is not a NUL-ended text inside the readable image";
            return;
        }
        dll.name = *dll_name;
        if (!names) {
            imports_.fault = at + " (" + Printable(dll.name) + ") has no name table";
            return;
        }
        if (!parse_functions(dll, pointer_base + names, pointer_base)) return;
        imports_.dlls.push_back(std::move(dll));
    }
}

std::optional<uint32_t> ModuleImage::export_address(const std::string& name) const {
    for (const Export& e : exports_)
        if (e.name == name) return base_ + e.rva;
    return std::nullopt;
}

// One level of the resource directory: the entry with numeric `id`, or with the lowest
// numeric id, written to `*lowest`, when `lowest` is given. Returns the entry's offset within the resource section and
// whether it names a further directory.
std::optional<uint32_t> ModuleImage::resource_entry(uint32_t dir, uint32_t id, bool& is_dir, uint32_t* lowest) const {
    const uint32_t root = base_ + resource_rva_;
    uint16_t named = 0, numbered = 0;
    if (!read(root + dir + 12, named) || !read(root + dir + 14, numbered)) return std::nullopt;
    std::optional<uint32_t> found;
    uint32_t found_id = 0;
    for (uint32_t i = 0; i < uint32_t(named) + numbered; ++i) {
        uint32_t entry_id = 0, target = 0;
        if (!read(root + dir + 16 + 8 * i, entry_id) || !read(root + dir + 20 + 8 * i, target)) break;
        if (entry_id & 0x80000000u) continue;  // a named entry
        if (lowest ? (found && entry_id >= found_id) : entry_id != id) continue;
        is_dir = target & 0x80000000u;
        found = target & 0x7FFFFFFFu;
        found_id = entry_id;
        if (!lowest) break;
    }
    if (lowest) *lowest = found_id;
    return found;
}

std::optional<Resource> ModuleImage::resource_data(uint32_t entry, uint32_t language) const {
    Resource r;
    r.language = language;
    const uint32_t address = base_ + resource_rva_ + entry;
    if (!read(address, r.rva) || !read(address + 4, r.size)) return std::nullopt;
    if (!readable(base_ + r.rva, r.size)) return std::nullopt;
    return r;
}

// The directory of languages under a numeric type and id.
std::optional<uint32_t> ModuleImage::languages(uint32_t type, uint32_t id) const {
    if (!resource_rva_) return std::nullopt;
    bool is_dir = false;
    auto types = resource_entry(0, type, is_dir);
    if (!types || !is_dir) return std::nullopt;
    auto ids = resource_entry(*types, id, is_dir);
    if (!ids || !is_dir) return std::nullopt;
    return ids;
}

std::optional<Resource> ModuleImage::resource(uint32_t type, uint32_t id, uint32_t language) const {
    bool is_dir = false;
    auto ids = languages(type, id);
    auto data = ids ? resource_entry(*ids, language, is_dir) : std::nullopt;
    if (!data || is_dir) return std::nullopt;
    return resource_data(*data, language);
}

std::optional<Resource> ModuleImage::find_resource(uint32_t type, uint32_t id) const {
    if (auto r = resource(type, id, UsEnglish)) return r;
    if (auto r = resource(type, id, NeutralLanguage)) return r;
    bool is_dir = false;
    uint32_t lowest = 0;
    auto ids = languages(type, id);
    auto data = ids ? resource_entry(*ids, 0, is_dir, &lowest) : std::nullopt;
    if (!data || is_dir) return std::nullopt;
    return resource_data(*data, lowest);
}

std::vector<uint32_t> ModuleImage::resource_ids(uint32_t type) const {
    std::vector<uint32_t> out;
    if (!resource_rva_) return out;
    bool is_dir = false;
    auto types = resource_entry(0, type, is_dir);
    if (!types || !is_dir) return out;
    const uint32_t root = base_ + resource_rva_;
    uint16_t named = 0, numbered = 0;
    if (!read(root + *types + 12, named) || !read(root + *types + 14, numbered)) return out;
    for (uint32_t i = 0; i < uint32_t(named) + numbered; ++i) {
        uint32_t entry_id = 0;
        if (!read(root + *types + 16 + 8 * i, entry_id)) break;
        if (!(entry_id & 0x80000000u)) out.push_back(entry_id);
    }
    return out;
}

}  // namespace gaugehost
