#include "module_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace gaugehost {

namespace {

constexpr uint16_t MachineI386 = 0x14C;
constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint16_t MachineArm64 = 0xAA64;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint16_t FileIsDll = 0x2000;
constexpr uint32_t LargestImage = 64u << 20;  // far beyond any gauge; guards the layout

template <class T>
bool Get(const uint8_t* data, size_t size, size_t offset, T& out) {
    if (offset > size || size - offset < sizeof(T)) return false;
    std::memcpy(&out, data + offset, sizeof(T));
    return true;
}

std::string Hex(uint32_t v, int digits = 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, v);
    return buffer;
}

// What the headers say, read from the start of a file or a mapped image.
struct Headers {
    uint32_t image_base = 0;
    uint32_t size_of_image = 0;
    uint32_t size_of_headers = 0;
    uint32_t export_rva = 0, export_size = 0;
    uint32_t import_rva = 0, import_size = 0;
    uint32_t resource_rva = 0, resource_size = 0;
    struct Raw {
        Section section;
        uint32_t file_offset = 0;
        uint32_t file_size = 0;
    };
    std::vector<Raw> sections;
};

bool ReadHeaders(const uint8_t* data, size_t size, Headers& h, std::string& error) {
    if (size < 64 || data[0] != 'M' || data[1] != 'Z') {
        error = "is not a Windows module (no MZ header)";
        return false;
    }
    uint32_t pe = 0;
    uint32_t signature = 0;
    if (!Get(data, size, 0x3C, pe) || !Get(data, size, pe, signature) || signature != 0x00004550) {
        error = "is not a Windows module (no PE header)";
        return false;
    }
    uint16_t machine = 0, sections = 0, optional_size = 0, characteristics = 0, magic = 0;
    const size_t coff = size_t(pe) + 4;
    if (!Get(data, size, coff, machine) || !Get(data, size, coff + 2, sections) ||
        !Get(data, size, coff + 16, optional_size) || !Get(data, size, coff + 18, characteristics) ||
        !Get(data, size, coff + 20, magic)) {
        error = "is a truncated Windows module (its headers end early)";
        return false;
    }
    if (machine == MachineAmd64 || machine == MachineArm64 || magic == Pe32PlusMagic) {
        error = "is a 64-bit module; gauge modules are 32-bit x86";
        return false;
    }
    if (machine != MachineI386) {
        error = "is built for machine " + Hex(machine, 4) + "; gauge modules are 32-bit x86";
        return false;
    }
    if (magic != Pe32Magic) {
        error = "has an optional header of unknown kind " + Hex(magic, 4);
        return false;
    }
    if (!(characteristics & FileIsDll)) {
        error = "is a program, not a DLL";
        return false;
    }
    const size_t opt = coff + 20;
    uint32_t directories = 0;
    if (optional_size < 96 || !Get(data, size, opt + 28, h.image_base) ||
        !Get(data, size, opt + 56, h.size_of_image) || !Get(data, size, opt + 60, h.size_of_headers) ||
        !Get(data, size, opt + 92, directories)) {
        error = "is a truncated Windows module (its optional header ends early)";
        return false;
    }
    if (h.size_of_image == 0 || h.size_of_image > LargestImage || h.size_of_headers > h.size_of_image) {
        error = "has an image size of " + std::to_string(h.size_of_image) + " bytes, which no gauge module has";
        return false;
    }
    auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& bytes) {
        if (index < directories && 96 + 8 * (index + 1) <= optional_size) {
            Get(data, size, opt + 96 + 8 * index, rva);
            Get(data, size, opt + 96 + 8 * index + 4, bytes);
        }
    };
    directory(0, h.export_rva, h.export_size);
    directory(1, h.import_rva, h.import_size);
    directory(2, h.resource_rva, h.resource_size);

    const size_t table = opt + optional_size;
    for (uint16_t i = 0; i < sections; ++i) {
        const size_t s = table + 40 * size_t(i);
        Headers::Raw raw;
        char name[9] = {};
        if (s + 40 > size) {
            error = "is a truncated Windows module (its section table ends early)";
            return false;
        }
        std::memcpy(name, data + s, 8);
        raw.section.name = name;
        Get(data, size, s + 8, raw.section.size);
        Get(data, size, s + 12, raw.section.rva);
        Get(data, size, s + 16, raw.file_size);
        Get(data, size, s + 20, raw.file_offset);
        Get(data, size, s + 36, raw.section.characteristics);
        if (raw.section.size == 0) raw.section.size = raw.file_size;
        if (raw.section.rva > h.size_of_image || raw.section.size > h.size_of_image - raw.section.rva) {
            error = "has a section " + raw.section.name + " that lies outside its image";
            return false;
        }
        h.sections.push_back(raw);
    }
    return true;
}

}  // namespace

std::optional<ModuleImage> ModuleImage::FromFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened (no such file, or not readable)";
        return std::nullopt;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Headers h;
    if (!ReadHeaders(file.data(), file.size(), h, error)) return std::nullopt;

    ModuleImage image;
    image.owned_.assign(h.size_of_image, 0);
    std::memcpy(image.owned_.data(), file.data(), std::min<size_t>(h.size_of_headers, file.size()));
    for (const Headers::Raw& raw : h.sections) {
        // Like the loader: the raw data up to the virtual size, the rest zero.
        size_t n = std::min(raw.file_size, raw.section.size);
        if (raw.file_offset >= file.size()) n = 0;
        n = std::min(n, file.size() - std::min<size_t>(raw.file_offset, file.size()));
        if (n) std::memcpy(image.owned_.data() + raw.section.rva, file.data() + raw.file_offset, n);
        image.sections_.push_back(raw.section);
    }
    image.bytes_ = image.owned_.data();
    image.base_ = h.image_base;
    image.size_ = h.size_of_image;
    if (uint64_t(image.base_) + image.size_ > 0x100000000ull) {
        error = "has a preferred base that leaves no room for its image";
        return std::nullopt;
    }
    image.take_directories(h.image_base, h.export_rva, h.resource_rva, h.import_rva != 0 && h.import_size != 0);
    return image;
}

ModuleImage ModuleImage::FromLoaded(const void* base) {
    ModuleImage image;
    const uint8_t* data = static_cast<const uint8_t*>(base);
    // The loader has checked these headers already; read them within the first page's worth
    // of header bytes the image declares.
    uint32_t pe = 0;
    std::memcpy(&pe, data + 0x3C, 4);
    uint32_t size_of_image = 0, size_of_headers = 0;
    std::memcpy(&size_of_image, data + pe + 24 + 56, 4);
    std::memcpy(&size_of_headers, data + pe + 24 + 60, 4);
    Headers h;
    std::string error;
    ReadHeaders(data, size_of_headers, h, error);
    image.bytes_ = const_cast<uint8_t*>(data);
    image.base_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
    image.size_ = size_of_image;
    for (const Headers::Raw& raw : h.sections) image.sections_.push_back(raw.section);
    image.take_directories(h.image_base, h.export_rva, h.resource_rva, h.import_rva != 0 && h.import_size != 0);
    return image;
}

void ModuleImage::take_directories(uint32_t image_base, uint32_t export_rva, uint32_t resource_rva, bool has_imports) {
    image_base_ = image_base;
    export_rva_ = export_rva;
    resource_rva_ = resource_rva;
    has_imports_ = has_imports;
    parse_exports();
}

const Section* ModuleImage::section_of(uint32_t address) const {
    if (!contains(address, 1)) return nullptr;
    const uint32_t rva = address - base_;
    for (const Section& s : sections_)
        if (rva >= s.rva && rva - s.rva < s.size) return &s;
    return nullptr;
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
    std::string out;
    for (uint32_t i = 0; i < limit; ++i) {
        const uint8_t* c = at(address + i, 1);
        if (!c || address + i < address) return std::nullopt;
        if (*c == 0) return out;
        out.push_back(static_cast<char>(*c));
    }
    return std::nullopt;
}

void ModuleImage::parse_exports() {
    exports_.clear();
    if (!export_rva_ || !contains(base_ + export_rva_, 40)) return;
    const uint32_t dir = base_ + export_rva_;
    uint32_t ordinal_base = 0, functions = 0, names = 0, function_rva = 0, name_rva = 0, ordinal_rva = 0;
    read(dir + 16, ordinal_base);
    read(dir + 20, functions);
    read(dir + 24, names);
    read(dir + 28, function_rva);
    read(dir + 32, name_rva);
    read(dir + 36, ordinal_rva);
    if (functions > 4096 || names > 4096) return;
    std::vector<Export> found(functions);
    for (uint32_t i = 0; i < functions; ++i) {
        found[i].ordinal = ordinal_base + i;
        read(base_ + function_rva + 4 * i, found[i].rva);
    }
    for (uint32_t i = 0; i < names; ++i) {
        uint32_t name = 0;
        uint16_t index = 0;
        if (!read(base_ + name_rva + 4 * i, name) || !read(base_ + ordinal_rva + 2 * i, index)) continue;
        if (index >= functions) continue;
        if (auto t = text(base_ + name)) found[index].name = *t;
    }
    for (Export& e : found)
        if (e.rva) exports_.push_back(e);
}

std::optional<uint32_t> ModuleImage::export_address(const std::string& name) const {
    for (const Export& e : exports_)
        if (e.name == name) return base_ + e.rva;
    return std::nullopt;
}

// One level of the resource directory: the entry with numeric `id`, or with the lowest id
// when `id` is ~0u. Returns the entry's offset within the resource section and whether it
// names a further directory.
std::optional<uint32_t> ModuleImage::resource_entry(uint32_t dir, uint32_t id, bool& is_dir) const {
    const uint32_t root = base_ + resource_rva_;
    uint16_t named = 0, numbered = 0;
    if (!read(root + dir + 12, named) || !read(root + dir + 14, numbered)) return std::nullopt;
    for (uint32_t i = 0; i < uint32_t(named) + numbered; ++i) {
        uint32_t entry_id = 0, target = 0;
        if (!read(root + dir + 16 + 8 * i, entry_id) || !read(root + dir + 20 + 8 * i, target)) return std::nullopt;
        if (entry_id & 0x80000000u) continue;  // a named entry
        if (entry_id != id) continue;
        is_dir = target & 0x80000000u;
        return target & 0x7FFFFFFFu;
    }
    return std::nullopt;
}

std::optional<Resource> ModuleImage::resource(uint32_t type, uint32_t id, uint32_t language) const {
    if (!resource_rva_) return std::nullopt;
    bool is_dir = false;
    auto types = resource_entry(0, type, is_dir);
    if (!types || !is_dir) return std::nullopt;
    auto ids = resource_entry(*types, id, is_dir);
    if (!ids || !is_dir) return std::nullopt;
    auto data = resource_entry(*ids, language, is_dir);
    if (!data || is_dir) return std::nullopt;
    Resource r;
    const uint32_t entry = base_ + resource_rva_ + *data;
    if (!read(entry, r.rva) || !read(entry + 4, r.size)) return std::nullopt;
    if (!contains(base_ + r.rva, r.size)) return std::nullopt;
    return r;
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
    for (uint32_t i = 0; i < uint32_t(named) + numbered && i < 4096; ++i) {
        uint32_t entry_id = 0;
        if (read(root + *types + 16 + 8 * i, entry_id) && !(entry_id & 0x80000000u)) out.push_back(entry_id);
    }
    return out;
}

}  // namespace gaugehost
