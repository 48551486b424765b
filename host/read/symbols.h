// The builder's own names in a module: routines and records by address, from the COFF symbol
// table a module keeps when it is linked without stripping (GNU ld without -s), or else from
// the map file beside it (NAME.map for NAME.gau) as GNU ld's -Map and lld-link's /map write
// them. Names are shown short: `NeedleAngle` for `__ZN12_GLOBAL__N_111NeedleAngleEPK14ModuleVariable@4`
// or `?NeedleAngle@?A0x2343D12E@@YGNPBUModuleVariable@@@Z`, scopes kept but an unnamed
// namespace's, parameters left out.
//
//     ModuleSymbols s = ReadModuleSymbols("ACME.dial.gau", file);
//     s.routine_at(0x1055);         // "NeedleAngle+0x15", or "" without symbols
//     s.record_at(0x2474);          // "Needle": a symbol at exactly that address
//
// Portable, no Windows calls; a damaged table or map gives fewer names, never a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/module_image.h"

namespace gaugehost {

struct ModuleSymbol {
    uint32_t rva = 0;
    std::string name;       // short, as shown
    bool function = false;  // the table or map says so
};

class ModuleSymbols {
public:
    bool empty() const { return symbols_.empty(); }
    // Where the names came from: "its symbol table", or the map file's path as given.
    const std::string& source() const { return source_; }
    // The routine holding `rva` and the offset into it, "NeedleAngle+0x15" ("NeedleAngle" at
    // its first byte): the nearest symbol at or before it in the same executable section.
    // Empty when no symbol names it.
    std::string routine_at(uint32_t rva) const;
    // The name of the symbol at exactly `rva`, a record's; empty when none.
    std::string record_at(uint32_t rva) const;

    // Built from a symbol table's or map file's raw entries, then put in order once, with the
    // module's code sections.
    void add(uint32_t rva, const std::string& raw_name, bool function);
    void finish(const std::string& source, const ModuleImage& file);

private:
    struct Code {
        uint32_t rva, size;
    };
    std::vector<ModuleSymbol> symbols_;  // by rva once finished
    std::vector<Code> code_;             // the executable sections
    // A GNU ld map names no static routine, so a name is taken only from the object file's
    // part of the section that holds the address (its input section), lest a static routine
    // be told by the name of a routine before it.
    std::vector<Code> pieces_;

    friend ModuleSymbols SymbolsFromMap(const std::string& map_text, const ModuleImage& file);
    std::string source_;
};

// The module's symbol table when the file keeps one, else its map file; empty when neither.
ModuleSymbols ReadModuleSymbols(const std::string& module_path, const ModuleImage& file);
// The same from a file's bytes and a map file's text (either may be empty), for the tests.
ModuleSymbols SymbolsFromTable(const std::vector<uint8_t>& file_bytes, const ModuleImage& file);
ModuleSymbols SymbolsFromMap(const std::string& map_text, const ModuleImage& file);

// A symbol's name as shown: `NeedleAngle`, `GaugeLifecycle<...>::Update`, `DllMain`.
std::string ShortSymbolName(const std::string& raw);

}  // namespace gaugehost
