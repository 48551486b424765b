// Numbers as gaugehost writes and reads them in text: hex in messages, and tokens and values
// as the command line, flight profiles and traces give them. Portable, no state.
#pragma once

#include <cstdint>
#include <string>

namespace gaugehost {

// "0x1A2B"; with `digits`, zero-padded to at least that many hex digits ("0x00001A2B").
std::string Hex(uint32_t v, int digits = 0);

// A token or number as the user writes it: decimal, or hex with 0x. A token is an unsigned
// 32-bit integer; a number a float64 (hex numbers are whole, at most 32 bits).
bool ParseToken(const std::string& text, uint32_t& token);
bool ParseNumber(const std::string& text, double& value);

}  // namespace gaugehost
