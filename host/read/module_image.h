// A gauge module's image as the host reads it: bytes laid out the way the loader lays them
// out, addressed by the 32-bit pointers that the module's records hold.
//
// Two sources give the same view, read by the same code. FromFile() reads a module file and
// lays out its headers and sections like the loader would, without relocating and without
// running any of it: the records' pointers are then relative to the file's preferred base.
// FromLoaded() looks at a module that LoadLibrary has mapped, whose pointers the loader has
// relocated already.
//
// Nothing here trusts the module: every read is checked to lie inside the image, and in a
// part of it the loader maps readable (the headers, or a section with read, write or execute
// access: on x86 each of them lets the host read), before it is made. Both sources refuse
// what would make the two views differ or the host fault: headers that reach past
// SizeOfHeaders, sections out of order or overlapping, a file that ends before its sections
// do, an export or resource directory the host cannot read, a SizeOfImage larger than the
// mapping, and (for gauge modules) a section that is writable and shared between processes.
//
// Portable C++: no Windows calls, so that it also builds natively for fuzzing.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace gaugehost {

constexpr uint32_t SectionShared = 0x10000000u;
constexpr uint32_t SectionExecute = 0x20000000u;
constexpr uint32_t SectionRead = 0x40000000u;
constexpr uint32_t SectionWrite = 0x80000000u;

struct Section {
    std::string name;            // the header's eight name bytes up to the first NUL, unescaped
    uint32_t rva = 0;
    uint32_t size = 0;           // virtual size
    uint32_t mapped = 0;         // what the loader maps: the size rounded up to the section alignment
    uint32_t characteristics = 0;
    bool writable() const { return characteristics & SectionWrite; }
    bool executable() const { return characteristics & SectionExecute; }
    bool readable() const { return characteristics & (SectionRead | SectionWrite | SectionExecute); }
    bool shared() const { return characteristics & SectionShared; }
};

// A section name (or any text read from a module) fit to print: control and non-ASCII
// bytes as \xNN.
std::string Printable(const std::string& raw);

struct Export {
    std::string name;            // empty for an export by ordinal only
    uint32_t ordinal = 0;
    uint32_t rva = 0;
    std::string forwarder;       // "OTHERDLL.Function" when the export forwards to another DLL
};

// The import directory, as the loader walks it: descriptors up to the first one without a
// name or thunk list, each DLL's functions by name (with the loader's hint) or by ordinal.
struct ImportedFunction {
    std::string name;            // empty when by ordinal
    uint32_t ordinal = 0;        // when by_ordinal
    bool by_ordinal = false;
    uint16_t hint = 0;           // the export-table index the linker guessed, when by name
};

struct ImportedDll {
    std::string name;            // as the module names it, e.g. "KERNEL32.dll"
    std::vector<ImportedFunction> functions;
    bool delayed = false;        // from the delay-load directory: loaded at the first call into it
};

struct ImportDirectory {
    // The optional header names an import directory at all: true also for one that holds
    // only its terminating null descriptor (what GNU ld writes by default), which imports
    // nothing.
    bool present = false;
    // The ordinary directory's DLLs, then the delay-load directory's (marked `delayed`): the
    // delay-load helper linked into the module looks for those at the first call into them,
    // the same way.
    std::vector<ImportedDll> dlls;
    // Empty when everything was read; else what broke the walk (a pointer outside the image,
    // a list without its end), and `dlls` holds what came before it.
    std::string fault;
    // The bound import directory is noted, not read: the loader checks bound imports'
    // timestamps and falls back to the ordinary directory.
    bool bound = false;
    bool delayed = false;  // the optional header names a delay-load directory
};

struct Resource {
    uint32_t rva = 0;
    uint32_t size = 0;
    uint32_t language = 0;       // the language directory entry it was found under
};

constexpr uint32_t UsEnglish = 0x409;
constexpr uint32_t NeutralLanguage = 0;

class ModuleImage {
public:
    // Gauge modules are held to the rules the host needs on top of the loader's; a DLL read
    // to see what it exports (a module's dependency) only to the loader's.
    enum class Kind { GaugeModule, Dependency };

    // Reads and lays out a module file. On failure returns nothing and sets `error` to one
    // line that says what is wrong with the file ("is a 64-bit module", ...).
    static std::optional<ModuleImage> FromFile(const std::string& path, std::string& error, Kind kind = Kind::GaugeModule);
    // The same from a file's bytes already in memory.
    static std::optional<ModuleImage> FromBytes(const uint8_t* data, size_t size, std::string& error, Kind kind = Kind::GaugeModule);
    // Views a module that LoadLibrary has mapped at `base`; `mapped` is the number of bytes
    // from `base` that the mapping holds (the caller asks the system), which SizeOfImage must
    // not exceed.
    static std::optional<ModuleImage> FromLoaded(const void* base, uint32_t mapped, std::string& error);

    uint32_t base() const { return base_; }
    uint32_t size() const { return size_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Export>& exports() const { return exports_; }
    const ImportDirectory& imports() const { return imports_; }
    // An import directory exists (even an empty one).
    bool has_imports() const { return imports_.present; }
    uint32_t image_base() const { return image_base_; }  // the preferred base from the file
    // It has base relocations, so the loader can place it elsewhere than its preferred base.
    bool relocatable() const { return relocatable_; }
    uint32_t size_of_headers() const { return size_of_headers_; }

    // True when [address, address + bytes) lies inside the image.
    bool contains(uint32_t address, uint32_t bytes) const {
        return address >= base_ && bytes <= size_ && address - base_ <= size_ - bytes;
    }
    // True when [address, address + bytes) lies inside the image in parts the host can read.
    bool readable(uint32_t address, uint32_t bytes) const;
    // The section that holds `address` (within its mapped size), or null.
    const Section* section_of(uint32_t address) const;
    // The end of the part of the image that holds `address`: its section's mapped end, the
    // end of the headers, or the image's end; 0 when `address` lies outside the image.
    uint32_t region_end(uint32_t address) const;
    // Where `address` lies, for a message: "section .data", "the headers", "no section".
    std::string place_of(uint32_t address) const;
    bool writable(uint32_t address, uint32_t bytes) const;
    bool executable(uint32_t address) const;

    // The bytes at `address`, or null when [address, address + bytes) leaves the image or
    // touches a part of it the host cannot read.
    const uint8_t* at(uint32_t address, uint32_t bytes) const {
        return readable(address, bytes) ? image_bytes() + (address - base_) : nullptr;
    }
    uint8_t* mutable_at(uint32_t address, uint32_t bytes) const {
        return readable(address, bytes) ? image_bytes() + (address - base_) : nullptr;
    }
    template <class T>
    bool read(uint32_t address, T& out) const {
        const uint8_t* p = at(address, sizeof(T));
        if (!p) return false;
        std::memcpy(&out, p, sizeof(T));
        return true;
    }
    // A NUL-terminated text of at most `limit` bytes at `address`; by default as long as the
    // readable image allows.
    std::optional<std::string> text(uint32_t address, uint32_t limit = 0xFFFFFFFFu) const;

    std::optional<uint32_t> export_address(const std::string& name) const;
    // A resource by numeric type, id and language, through the resource directory.
    std::optional<Resource> resource(uint32_t type, uint32_t id, uint32_t language) const;
    // A resource by numeric type and id as Windows finds it for a US English program: in
    // language 0x409, else in the neutral language, else in any language (the lowest).
    // `Resource::language` says which.
    std::optional<Resource> find_resource(uint32_t type, uint32_t id) const;
    // Every numeric id of resources of `type`.
    std::vector<uint32_t> resource_ids(uint32_t type) const;
    // The resource's bytes (readable, inside the image), or null.
    const uint8_t* resource_bytes(const Resource& r) const { return at(base_ + r.rva, r.size); }

private:
public:
    struct Layout;  // what the headers say

private:
    static std::optional<ModuleImage> Build(const uint8_t* data, size_t size, bool from_file, uint32_t mapped,
                                            std::string& error, Kind kind);
    bool take_directories(const Layout& layout, std::string& error);
    void parse_exports(uint32_t rva, uint32_t bytes);
    void parse_imports(uint32_t rva);
    void parse_delay_imports(uint32_t rva, uint32_t bytes);
    bool parse_functions(ImportedDll& dll, uint32_t list, uint32_t pointer_base);
    std::optional<uint32_t> resource_entry(uint32_t dir_rva, uint32_t id, bool& is_dir, uint32_t* lowest = nullptr) const;
    std::optional<uint32_t> languages(uint32_t type, uint32_t id) const;
    std::optional<Resource> resource_data(uint32_t entry_offset, uint32_t language) const;

    // The laid-out file when read from a file (so that copies stay whole), else the mapping.
    uint8_t* image_bytes() const { return owned_.empty() ? mapping_ : const_cast<uint8_t*>(owned_.data()); }
    std::vector<uint8_t> owned_;
    uint8_t* mapping_ = nullptr;
    uint32_t base_ = 0;
    uint32_t size_ = 0;
    uint32_t image_base_ = 0;
    bool relocatable_ = false;
    uint32_t size_of_headers_ = 0;
    uint32_t header_extent_ = 0;  // the headers as mapped: SizeOfHeaders rounded up to the section alignment
    uint32_t resource_rva_ = 0;
    std::vector<Section> sections_;
    std::vector<Export> exports_;
    ImportDirectory imports_;
};

}  // namespace gaugehost
