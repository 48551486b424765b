/*
 * Turns the bytes of a version resource into a tree by recursion: each block checks its length,
 * reads its key and value, then parses its children from the bytes left. Values point into the
 * caller's bytes, which must outlive the tree. Utf16 turns a text value into a string.
 */
#include "version_block.h"

#include <cstring>

namespace gaugehost {

bool ParseVersionBlock(const uint8_t* data, uint32_t size, VersionBlock& out, std::string& error, int depth) {
    // Offsets count from this block's start, itself aligned within its parent.
    auto align = [](uint32_t n) { return (n + 3) & ~3u; };
    if (depth > 4) {
        error = "blocks nest deeper than the four levels of a version resource";
        return false;
    }
    if (size < 6) {
        error = "a block is cut short";
        return false;
    }
    uint16_t length, value_length, type;
    std::memcpy(&length, data, 2);
    std::memcpy(&value_length, data + 2, 2);
    std::memcpy(&type, data + 4, 2);
    if (length < 6 || length > size) {
        error = "a block's length " + std::to_string(length) + " leaves the resource";
        return false;
    }
    uint32_t at = 6;
    for (;; at += 2) {
        if (at + 2 > length) {
            error = "a block's key has no end";
            return false;
        }
        uint16_t c;
        std::memcpy(&c, data + at, 2);
        if (!c) break;
        out.key.push_back(c < 128 ? char(c) : '?');
    }
    at = align(at + 2);
    // Type 1 counts the value in 16-bit characters: a value_length of 5 is 10 bytes.
    const uint32_t bytes = type == 1 ? value_length * 2u : value_length;
    if (at + bytes > length) {
        error = "block " + out.key + " has a value that leaves it";
        return false;
    }
    out.value = data + at;
    out.value_bytes = bytes;
    at = align(at + bytes);
    while (at + 6 <= length) {
        VersionBlock child;
        if (!ParseVersionBlock(data + at, length - at, child, error, depth + 1)) return false;
        uint16_t child_length;
        std::memcpy(&child_length, data + at, 2);
        out.children.push_back(std::move(child));
        // A parsed child is at least 6 bytes long, so the loop always advances.
        at = align(at + child_length);
    }
    return true;
}

std::string Utf16(const uint8_t* p, uint32_t bytes) {
    std::string s;
    // An odd last byte is left out.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t c = uint16_t(p[i] | p[i + 1] << 8);
        if (!c) break;
        s.push_back(c < 128 ? char(c) : '?');
    }
    return s;
}

}  // namespace gaugehost
