// A gauge module's image as the host reads it: bytes laid out the way the loader lays them
// out, addressed by the 32-bit pointers that the module's records hold.
//
// Two sources give the same view. FromFile() reads a module file and lays out its headers
// and sections like the loader would, without relocating and without running any of it: the
// records' pointers are then relative to the file's preferred base. FromLoaded() looks at a
// module that LoadLibrary has mapped, whose pointers the loader has relocated already.
//
// Nothing here trusts the module: every read is checked to lie inside the image first.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace gaugehost {

struct Section {
    std::string name;
    uint32_t rva = 0;
    uint32_t size = 0;           // virtual size
    uint32_t characteristics = 0;
    bool writable() const { return characteristics & 0x80000000u; }
    bool executable() const { return characteristics & 0x20000000u; }
};

struct Export {
    std::string name;            // empty for an export by ordinal only
    uint32_t ordinal = 0;
    uint32_t rva = 0;
};

struct Resource {
    uint32_t rva = 0;
    uint32_t size = 0;
};

class ModuleImage {
public:
    // Reads and lays out a module file. On failure returns nothing and sets `error` to one
    // line that says what is wrong with the file ("is a 64-bit module", ...).
    static std::optional<ModuleImage> FromFile(const std::string& path, std::string& error);
    // Views a module that LoadLibrary has mapped at `base`.
    static ModuleImage FromLoaded(const void* base);

    uint32_t base() const { return base_; }
    uint32_t size() const { return size_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Export>& exports() const { return exports_; }
    bool has_imports() const { return has_imports_; }
    uint32_t image_base() const { return image_base_; }  // the preferred base from the file

    // True when [address, address + bytes) lies inside the image.
    bool contains(uint32_t address, uint32_t bytes) const {
        return address >= base_ && bytes <= size_ && address - base_ <= size_ - bytes;
    }
    // The section that holds `address`, or null.
    const Section* section_of(uint32_t address) const;
    bool writable(uint32_t address, uint32_t bytes) const;
    bool executable(uint32_t address) const;

    // The bytes at `address`, or null when [address, address + bytes) leaves the image.
    const uint8_t* at(uint32_t address, uint32_t bytes) const {
        return contains(address, bytes) ? bytes_ + (address - base_) : nullptr;
    }
    uint8_t* mutable_at(uint32_t address, uint32_t bytes) const {
        return contains(address, bytes) ? bytes_ + (address - base_) : nullptr;
    }
    template <class T>
    bool read(uint32_t address, T& out) const {
        const uint8_t* p = at(address, sizeof(T));
        if (!p) return false;
        std::memcpy(&out, p, sizeof(T));
        return true;
    }
    // A NUL-terminated text of at most `limit` bytes at `address`.
    std::optional<std::string> text(uint32_t address, uint32_t limit = 256) const;

    std::optional<uint32_t> export_address(const std::string& name) const;
    // A resource by numeric type, id and language, through the resource directory.
    std::optional<Resource> resource(uint32_t type, uint32_t id, uint32_t language) const;
    // Every numeric id of resources of `type`.
    std::vector<uint32_t> resource_ids(uint32_t type) const;

    uint32_t address_of_rva(uint32_t rva) const { return base_ + rva; }

private:
    // What both sources read from the headers, and the exports found through them.
    void take_directories(uint32_t image_base, uint32_t export_rva, uint32_t resource_rva, bool has_imports);
    void parse_exports();
    std::optional<uint32_t> resource_entry(uint32_t dir_rva, uint32_t id, bool& is_dir) const;

    std::vector<uint8_t> owned_;  // the laid-out file, when read from a file
    uint8_t* bytes_ = nullptr;
    uint32_t base_ = 0;
    uint32_t size_ = 0;
    uint32_t image_base_ = 0;
    uint32_t resource_rva_ = 0;
    uint32_t export_rva_ = 0;
    bool has_imports_ = false;
    std::vector<Section> sections_;
    std::vector<Export> exports_;
};

}  // namespace gaugehost
