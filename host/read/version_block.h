// Reads a version resource: a tree of blocks, each {length, value length, type, key, value,
// children}, keys in UTF-16, every part aligned to 4 bytes from the resource's start. A
// version resource nests at most four levels deep (VS_VERSION_INFO, StringFileInfo, a
// string table, a string); deeper is refused, as is any block whose length leaves its parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

struct VersionBlock {
    std::string key;               // ASCII; other characters as '?'
    const uint8_t* value = nullptr;
    uint32_t value_bytes = 0;      // text values: two bytes a character
    std::vector<VersionBlock> children;
};

// Parses the block at `data`; on failure returns false and says why in `error`.
bool ParseVersionBlock(const uint8_t* data, uint32_t size, VersionBlock& out, std::string& error, int depth = 0);

// A UTF-16 text value, up to its NUL, ASCII with other characters as '?'.
std::string Utf16(const uint8_t* p, uint32_t bytes);

}  // namespace gaugehost
