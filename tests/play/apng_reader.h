// Reads an animated PNG back into whole frames, for tests: every frame composed over the
// one before as its fcTL says, and repeated for each frame time it stays on screen.
// Knows only what decoders of 8-bit RGBA need; anything else is a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Animation {
    int width = 0, height = 0;
    int frames_written = 0;       // fcTL chunks
    uint32_t declared = 0;        // acTL's count of them
    uint32_t plays = 0;           // acTL: 0 loops for ever
    std::vector<uint32_t> delay_dens;  // of every fcTL
    std::vector<std::vector<uint8_t>> frames;  // straight RGBA, one per frame time
};

// Empty `error` on success.
Animation ReadAnimation(const std::string& path, std::string& error);
