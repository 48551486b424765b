/*
 * Gives names to addresses in a module, taken from the COFF symbol table in its file or, when that
 * yields none, from a linker map beside it. Each reader passes its symbols through add(), which
 * shortens decorated names, and then calls finish(), which sorts them and notes the executable
 * sections. The lookups routine_at() and record_at() are binary searches, so they need finish() to
 * have run after the last add(). Addresses are kept relative to the image base, so they do not
 * depend on where the module is loaded.
 */
#include "symbols.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>

#include "read/text.h"

namespace gaugehost {

namespace {

// Little-endian reads that give 0 when the field runs past the buffer. The table reader relies on
// this: a truncated header shows up as a zero signature, offset or count and ends the reading.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned before its shift, because a value of 0x80 or more would
    // otherwise reach the sign bit of an int.
    return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24 : 0;
}

// Itanium names: `_Z` then a nested name N...E or one <length><identifier>. Template
// arguments are shown as <...>; an unnamed namespace is left out.
class ItaniumName {
public:
    // Keeps a reference, not a copy, so the text must outlive this object.
    explicit ItaniumName(const std::string& s) : s_(s) {}

    // Expects text that starts with "_Z" and returns the scopes joined by "::", without parameter
    // types. "_ZN5Gauge4DrawEv" reads Gauge, then Draw, stops at E and gives "Gauge::Draw". An
    // empty result tells the caller to keep the raw name.
    std::string parse() {
        at_ = 2;
        if (peek() == 'L') ++at_;  // internal linkage: a static routine or record
        std::string out;
        if (peek() == 'N') {
            ++at_;
            while (at_ < s_.size() && s_[at_] != 'E') {
                if (std::isdigit(static_cast<unsigned char>(s_[at_]))) {
                    const std::string id = identifier();
                    if (id.empty()) return "";
                    // The compiler's name for an unnamed namespace: "_ZN12_GLOBAL__N_14DialE"
                    // comes out as "Dial".
                    if (id.rfind("_GLOBAL__N", 0) == 0) continue;
                    out += (out.empty() ? "" : "::") + id;
                } else if (s_[at_] == 'I') {
                    if (!skip_arguments()) return "";
                    out += "<...>";
                } else if (s_[at_] == 'K' || s_[at_] == 'V' || s_[at_] == 'L') {
                    ++at_;  // qualifiers of a member function, or a local name's mark
                } else {
                    return out;  // a constructor, an operator: the scope says enough
                }
            }
            return out;
        }
        if (std::isdigit(static_cast<unsigned char>(peek()))) {
            out = identifier();
            // "_Z3MaxIfEfff" gives "Max<...>"; the letters after the arguments are parameter types
            // and are not read.
            if (peek() == 'I' && skip_arguments()) out += "<...>";
        }
        return out;
    }

private:
    // The NUL at the end matches no letter or digit, so callers can compare without testing the
    // position first.
    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }

    // Reads the decimal length, then that many characters, and leaves at_ behind them. An empty
    // result means there was no usable length.
    std::string identifier() {
        size_t n = 0;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) n = n * 10 + (s_[at_++] - '0');
        if (n == 0 || at_ + n > s_.size()) return "";
        const std::string id = s_.substr(at_, n);
        at_ += n;
        return id;
    }

    // I ... E, with nested names, literals and argument lists inside; identifiers by length.
    bool skip_arguments() {
        int depth = 0;
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                if (identifier().empty()) return false;
                continue;
            }
            ++at_;
            if (c == 'I' || c == 'N' || c == 'L' || c == 'X') ++depth;
            else if (c == 'E' && --depth == 0) return true;
        }
        return false;
    }

    const std::string& s_;
    size_t at_ = 0;
};

// MSVC names: `?Name@Scope@@...`; `?$Name@` is a template, `?A0x...` an unnamed namespace.
std::string MsvcName(const std::string& s) {
    // Collected innermost first, as the name is written, and joined in reverse at the end:
    // "?Draw@Dial@@..." gives "Dial::Draw".
    std::vector<std::string> parts;
    size_t at = 1;
    while (at < s.size() && s[at] != '@') {
        const bool templ = s.compare(at, 2, "?$") == 0;
        if (templ) at += 2;
        const size_t end = s.find('@', at);
        if (end == std::string::npos) break;
        std::string part = s.substr(at, end - at);
        at = end + 1;
        if (templ) {
            // Its arguments are names of their own, hard to tell from the scopes after them:
            // the template is shown as <...>, and the scopes that hold it are left out.
            parts.push_back(part + "<...>");
            break;
        }
        if (part.rfind("?A0x", 0) == 0) continue;
        if (part.empty() || part[0] == '?') break;
        parts.push_back(part);
    }
    std::string out;
    for (auto p = parts.rbegin(); p != parts.rend(); ++p) out += (out.empty() ? "" : "::") + *p;
    return out;
}

// Takes up to sixteen digits, which just fill the 64-bit result, since maps may print addresses
// padded to that width. When it returns false, `v` may hold part of a number, so test the result
// before using it.
bool Hex32(const std::string& text, uint64_t& v) {
    if (text.empty() || text.size() > 16) return false;
    v = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return true;
}

// By address, the names at one address in the order they came: a stable sort, written as a
// sort on both, since libstdc++ 12's std::stable_sort uses a helper that clang calls deprecated.
void SortByAddress(std::vector<ModuleSymbol>& symbols) {
    std::vector<size_t> order(symbols.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // The original index breaks ties, which is what makes the order stable.
        return symbols[a].rva != symbols[b].rva ? symbols[a].rva < symbols[b].rva : a < b;
    });
    std::vector<ModuleSymbol> sorted;
    sorted.reserve(symbols.size());
    // Each index occurs once in `order`, so no symbol is moved from twice.
    for (size_t i : order) sorted.push_back(std::move(symbols[i]));
    symbols = std::move(sorted);
}

}  // namespace

// The first characters choose the scheme: '?' for MSVC, "_Z" or "__Z" for Itanium, anything else a
// C name. For example, "_DialInit@12" becomes "DialInit". Whenever nothing readable is left, the
// raw name comes back, so a nonempty input never gives an empty name.
std::string ShortSymbolName(const std::string& raw) {
    std::string s = raw;
    if (!s.empty() && s[0] == '?') {
        const std::string m = MsvcName(s);
        return m.empty() ? raw : m;
    }
    // 32-bit x86 C names carry a leading '_'; __stdcall ones "@bytes" at the end.
    if (s.rfind("__Z", 0) == 0) s.erase(0, 1);
    if (s.rfind("_Z", 0) == 0) {
        const std::string m = ItaniumName(s).parse();
        return m.empty() ? raw : m;
    }
    if (!s.empty() && s[0] == '_') s.erase(0, 1);
    const size_t at = s.rfind('@');
    // Requires digits, and nothing else, after the last '@', so a name that merely contains the
    // character keeps it.
    if (at != std::string::npos && at > 0 && at + 1 < s.size() &&
        std::all_of(s.begin() + at + 1, s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        s.erase(at);
    return s.empty() ? raw : s;
}

// Only appends; the list is unsorted until finish() runs.
void ModuleSymbols::add(uint32_t rva, const std::string& raw_name, bool function) {
    if (raw_name.empty() || raw_name[0] == '.') return;  // section and file entries
    symbols_.push_back({rva, ShortSymbolName(raw_name), function});
}

// Can be called again, as ReadModuleSymbols does to replace the source: the code ranges are
// rebuilt each time. Only neighbours equal in both address and name are merged; different names at
// one address all stay, and routine_at chooses among them. Without symbols the source stays empty.
void ModuleSymbols::finish(const std::string& source, const ModuleImage& file) {
    SortByAddress(symbols_);
    // One name an address: two identical routines folded into one keep the first.
    symbols_.erase(std::unique(symbols_.begin(), symbols_.end(),
                               [](const ModuleSymbol& a, const ModuleSymbol& b) { return a.rva == b.rva && a.name == b.name; }),
                   symbols_.end());
    source_ = symbols_.empty() ? "" : source;
    code_.clear();
    for (const Section& section : file.sections())
        if (section.executable()) code_.push_back({section.rva, section.mapped});
}

// Finds the nearest symbol at or below `rva` and returns its name, with "+offset" when `rva` lies
// past its start. Returns an empty text outside executable sections, or when the nearest symbol
// lies before the start of the stretch that holds `rva`.
std::string ModuleSymbols::routine_at(uint32_t rva) const {
    const Code* code = nullptr;
    // One unsigned comparison checks both ends: for an `rva` below the start the difference wraps
    // to a huge value and fails.
    for (const Code& c : code_)
        if (rva - c.rva < c.size) code = &c;
    if (!code) return "";
    // The first symbol strictly above `rva`; the one before it is the candidate.
    auto after = std::upper_bound(symbols_.begin(), symbols_.end(), rva, [](uint32_t v, const ModuleSymbol& s) { return v < s.rva; });
    uint32_t from = code->rva;
    // With input sections known from a map, a name may not reach across them. Given pieces at
    // 0x1000 and 0x1200 and one symbol at 0x1100, address 0x1210 gets no name instead of that
    // symbol plus 0x110, as it belongs to another piece.
    if (!pieces_.empty()) {
        const Code* piece = nullptr;
        for (const Code& p : pieces_)
            if (rva - p.rva < p.size) piece = &p;
        if (!piece) return "";
        from = piece->rva;
    }
    if (after == symbols_.begin() || std::prev(after)->rva < from) return "";
    // Of several names at one address, a routine's.
    auto at = std::prev(after);
    // Walks back over the names that share the address, each one marked as a function replacing
    // the choice, so the earliest marked one wins. If none is marked, the last name stays. The
    // test for begin() has to come before the decrement.
    for (auto same = at; same->rva == at->rva; --same) {
        if (same->function) at = same;
        if (same == symbols_.begin()) break;
    }
    return rva == at->rva ? at->name : at->name + "+" + Hex(rva - at->rva);
}

// Matches only the exact start of a symbol not marked as a function; an address inside a record
// gives an empty text.
std::string ModuleSymbols::record_at(uint32_t rva) const {
    auto at = std::lower_bound(symbols_.begin(), symbols_.end(), rva, [](const ModuleSymbol& s, uint32_t v) { return s.rva < v; });
    return at != symbols_.end() && at->rva == rva && !at->function ? at->name : "";
}

// Returns an empty set when the file is no PE image, has no symbol table, or has one that does not
// fit in the file.
ModuleSymbols SymbolsFromTable(const std::vector<uint8_t>& b, const ModuleImage& file) {
    ModuleSymbols out;
    const size_t pe = U32(b, 0x3C);
    if (b.size() < 0x40 || U32(b, pe) != 0x00004550) return out;
    const size_t coff = pe + 4;
    const uint32_t sections = U16(b, coff + 2), table = U32(b, coff + 8), count = U32(b, coff + 12);
    const size_t first_section = coff + 20 + U16(b, coff + 16);
    // The product is taken in 64 bits because count * 18 can exceed 32. Once this holds, all
    // `count` entries of 18 bytes lie in the buffer, which the direct b[e + ...] reads below
    // depend on.
    if (table == 0 || count == 0 || table > b.size() || uint64_t(count) * 18 > b.size() - table) return out;
    // The string table follows the last entry directly.
    const size_t strings = table + size_t(count) * 18;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = table + size_t(i) * 18;
        const int16_t number = int16_t(U16(b, e + 12));
        const uint32_t type = U16(b, e + 14), storage = b[e + 16], aux = b[e + 17];
        // Steps over the auxiliary records that follow this entry. It must come before the filter
        // below, or the records of a skipped entry would be read as symbols.
        i += aux;
        // Keeps external (2) and static (3) symbols that belong to a real section; section numbers
        // of 0 or less mark undefined, absolute and debugging entries.
        if (number < 1 || number > int(sections) || (storage != 2 && storage != 3)) continue;
        std::string name;
        // Four zero bytes mean a long name, whose offset into the string table follows. Otherwise
        // the name sits in the entry itself, with no NUL when it fills all eight bytes.
        if (U32(b, e) == 0) {
            const size_t at = strings + U32(b, e + 4);
            for (size_t k = at; k < b.size() && b[k]; ++k) name += char(b[k]);
        } else {
            for (size_t k = 0; k < 8 && b[e + k]; ++k) name += char(b[e + k]);
        }
        // Section numbers count from 1 and headers take 40 bytes, with the section's address at
        // offset 12. A symbol's value is relative to it: 0xC2 in a section at 0x1000 gives 0x10C2.
        const uint32_t section_rva = U32(b, first_section + size_t(number - 1) * 40 + 12);
        // The type's derived part is 2 for a function, so the usual type 0x20 passes.
        out.add(section_rva + U32(b, e + 8), name, (type >> 4) == 2);
    }
    out.finish("its symbol table", file);
    return out;
}

// Reads lld-link and GNU ld maps line by line, each line being recognised by its shape alone;
// lines that fit no shape are ignored.
ModuleSymbols SymbolsFromMap(const std::string& text, const ModuleImage& file) {
    ModuleSymbols out;
    // Maps print addresses for the preferred base, so that is what gets subtracted, not the
    // address of a loaded copy: 0x100010C2 with base 0x10000000 gives 0x10C2.
    const uint64_t base = file.image_base();
    std::istringstream in(text);
    bool named_alone = false;  // GNU ld puts a long input section's name on a line of its own
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        uint64_t va = 0, size = 0;
        // lld-link: "0001:000000c2  ?NeedleAngle@...  00000000100010c2 f  dial.cpp.obj"
        if (w.size() >= 4 && w[0].size() == 13 && w[0][4] == ':' && Hex32(w[2], va) && va >= base) {
            out.add(uint32_t(va - base), w[1], w.size() >= 5 && w[3] == "f");
            continue;
        }
        const bool indented = !line.empty() && line[0] == ' ';
        const bool at_address = w.size() >= 2 && w[0].rfind("0x", 0) == 0 && Hex32(w[0].substr(2), va) && va >= base;
        // GNU ld, a symbol: "                0x71102400                DialGauge"
        if (indented && at_address && w.size() == 2 && w[1].rfind("0x", 0) != 0 &&
            w[1].find_first_of("=()") == std::string::npos) {
            // Such a line does not tell code from data, so the symbol goes in unmarked.
            out.add(uint32_t(va - base), w[1], false);
        }
        // An input section: " .text  0x71101000  0x1d0  dial.cpp.obj", its name maybe alone above.
        const size_t first = named_alone ? 0 : 1;
        // The indentation sets input sections apart from output sections, which GNU ld starts in
        // the first column. The address, size and file are words 1 to 3 after a name on the same
        // line, or words 0 to 2 when the name stood alone above. Empty sections are dropped.
        if (indented && w.size() == first + 3 && (named_alone || w[0][0] == '.') && w[first].rfind("0x", 0) == 0 &&
            w[first + 1].rfind("0x", 0) == 0 && Hex32(w[first].substr(2), va) && Hex32(w[first + 1].substr(2), size) && va >= base &&
            size > 0 && size < 0x80000000u)
            out.pieces_.push_back({uint32_t(va - base), uint32_t(size)});
        // Set afresh from this line, so a lone name applies only to the line that follows it.
        named_alone = indented && w.size() == 1 && w[0][0] == '.';
    }
    out.finish("its map file", file);
    return out;
}

// Prefers the symbol table and looks for a map only when the table gives no names. An unreadable
// module file counts as an empty one, and without a map the empty table is returned.
ModuleSymbols ReadModuleSymbols(const std::string& module_path, const ModuleImage& file) {
    const std::string module = ReadWholeFile(module_path).value_or("");
    ModuleSymbols table = SymbolsFromTable(std::vector<uint8_t>(module.begin(), module.end()), file);
    if (!table.empty()) return table;
    std::string map_path = module_path;
    const size_t dot = map_path.find_last_of('.');
    const size_t slash = map_path.find_last_of("/\\");
    // Cuts the extension only when the dot comes after the last slash: "v1.2/dial" becomes
    // "v1.2/dial.map", not "v1.map".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) map_path.erase(dot);
    map_path += ".map";
    const std::optional<std::string> map = ReadWholeFile(map_path);
    if (!map) return table;
    ModuleSymbols mapped = SymbolsFromMap(*map, file);
    // Runs finish() a second time so that the source names the actual map path.
    mapped.finish(map_path, file);
    return mapped;
}

}  // namespace gaugehost
