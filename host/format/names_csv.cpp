/*
 * Turns the text of a names CSV into a NameList and answers lookups across several such lists.
 * ParseNames takes the lines CommaLines gives, one at a time: the first goes to Reader::header,
 * each later one to Reader::row, which checks it and files it under variables or failures. The
 * first fault throws, so a caller gets a whole list or none. The built-in names go through the
 * same path on first use, and NameBook puts that list last in its lookups.
 */
#include "names_csv.h"

#include <cmath>
#include <cstddef>

#include "read/text.h"

namespace gaugehost {

extern const unsigned char OurNamesText[];
extern const size_t OurNamesTextSize;

namespace {

// The enumerators of Field index this array and the fields of a row alike, so both must keep the
// column order.
const char* const Fields[] = {"kind", "token", "name", "unit", "low", "high"};
constexpr size_t FieldCount = sizeof Fields / sizeof *Fields;
enum Field : size_t { Kind, Token, Name, Unit, Low, High };

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(int line, const std::string& what) const {
        throw LineError(name_, line, what);
    }
    [[noreturn]] void fail(int line, Field f, const std::string& what) const {
        throw FieldError(name_, line, f, Fields[f], what);
    }

    void header(int line, const std::vector<std::string>& f) const {
        bool exact = f.size() == FieldCount;
        for (size_t i = 0; exact && i < FieldCount; ++i) exact = f[i] == Fields[i];
        if (!exact) fail(line, "the header is kind,token,name,unit,low,high, not '" + Joined(f) + "'");
    }

    // The row is stored only after its checks, and a fault ends the parse. `seen` lives for one
    // ParseNames call and maps each kind and number already named to its line, for the duplicate
    // message.
    void row(int line, const std::vector<std::string>& f, NameList& names, std::map<std::pair<bool, uint32_t>, int>& seen) const {
        if (f.size() > FieldCount) fail(line, std::to_string(f.size()) + " fields, but a row has at most " + std::to_string(FieldCount));
        // Trailing fields may be left out, so a missing one reads as empty instead of indexing
        // past the end.
        auto at = [&](Field i) { return i < f.size() ? f[i] : std::string(); };
        const bool failure = at(Kind) == "failure";
        if (!failure && at(Kind) != "variable")
            fail(line, Kind, "'" + at(Kind) + "' is neither variable (a host variable) nor failure (a failure key)");
        uint32_t token = 0;
        if (!ParseToken(at(Token), token) || (failure && token == 0))
            fail(line, Token,
                 "'" + at(Token) + "' is not a " +
                     (failure ? "failure key (a whole number above 0, or 0x hex)" : "host variable token (a whole number such as 73, or hex such as 0x49)"));
        if (at(Name).empty()) fail(line, Name, "missing: each row names its " + std::string(failure ? "failure" : "variable"));
        // The key is the parsed number with its kind: 73 and 0x49 collide, while variable 7 and
        // failure 7 may both stand.
        if (const auto earlier = seen.find({failure, token}); earlier != seen.end())
            fail(line, Token, std::string(failure ? "failure " : "token ") + at(Token) + " is already named on line " + std::to_string(earlier->second));
        seen[{failure, token}] = line;
        if (failure) {
            for (Field i : {Unit, Low, High})
                if (!at(i).empty()) fail(line, i, "a failure has a name alone, no unit or range");
            names.failures[token] = at(Name);
            return;
        }
        VariableName v{at(Name), at(Unit), end(line, f, Low), end(line, f, High)};
        // A range open at one end passes; equal ends, such as 5 and 5, do not.
        if (v.low && v.high && !(*v.low < *v.high))
            fail(line, High, Number(*v.high) + " is not above the low end, " + Number(*v.low));
        names.variables[token] = std::move(v);
    }

private:
    static std::string Joined(const std::vector<std::string>& f) {
        std::string s;
        for (size_t i = 0; i < f.size(); ++i) s += (i ? "," : "") + f[i];
        return s;
    }

    // An empty or missing end gives nullopt, which keeps "no limit given" apart from a limit of 0.
    std::optional<double> end(int line, const std::vector<std::string>& f, Field i) const {
        if (i >= f.size() || f[i].empty()) return std::nullopt;
        double v = 0;
        if (!ParseNumber(f[i], v) || !std::isfinite(v)) fail(line, i, "'" + f[i] + "' is not a finite number");
        return v;
    }

    std::string name_;
};

std::string WithUnit(const std::string& name, const std::string& unit) { return unit.empty() ? name : name + ", " + unit; }

}  // namespace

NameList ParseNames(const std::string& text, const std::string& name) {
    const Reader reader(name);
    NameList names;
    names.source = name;
    std::map<std::pair<bool, uint32_t>, int> seen;
    bool have_header = false;
    for (const CommaLine& l : CommaLines(text)) {
        if (!have_header) {
            reader.header(l.number, l.fields);
            have_header = true;
        } else {
            reader.row(l.number, l.fields, names, seen);
        }
    }
    if (!have_header) throw HostError(name + ": no header: a names file starts with the line kind,token,name,unit,low,high");
    return names;
}

NameList ReadNames(const std::string& path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw HostError("cannot read names file " + Shown(path));
    return ParseNames(*text, Shown(path));
}

const NameList& OurNames() {
    // Parsed on the first call and kept for the rest of the run. The size is passed along, so the
    // array needs no closing zero byte.
    static const NameList ours =
        ParseNames(std::string(reinterpret_cast<const char*>(OurNamesText), OurNamesTextSize), "gaugehost's own names");
    return ours;
}

// The pointers lead into lists_, so an add() that regrows the vector leaves them dangling; fetch
// them again after it.
std::vector<const NameList*> NameBook::lists() const {
    std::vector<const NameList*> out;
    for (const NameList& l : lists_) out.push_back(&l);
    out.push_back(&OurNames());
    return out;
}

// The first list with the token supplies the whole entry: a unit or range it leaves out is not
// filled in from a later list.
const VariableName* NameBook::variable(uint32_t token) const {
    for (const NameList* l : lists())
        if (const auto i = l->variables.find(token); i != l->variables.end()) return &i->second;
    return nullptr;
}

const std::string* NameBook::failure(uint32_t key) const {
    for (const NameList* l : lists())
        if (const auto i = l->failures.find(key); i != l->failures.end()) return &i->second;
    return nullptr;
}

std::string NameBook::variable_label(uint32_t token) const {
    const VariableName* v = variable(token);
    return v ? WithUnit(v->name, v->unit) : "";
}

std::string NameBook::failure_label(uint32_t key) const {
    const std::string* f = failure(key);
    return f ? *f : "";
}

std::string NamesBeside(const std::string& module_path) {
    const size_t slash = module_path.find_last_of("/\\");
    const size_t dot = module_path.rfind('.');
    // A dot before the last slash belongs to a directory, and one right after it starts a hidden
    // name; neither begins an extension. "a/rpm.gau" (slash 1, dot 5) gives "a/rpm.names.csv",
    // while "v1.2/rpm" gives "v1.2/rpm.names.csv".
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? module_path.substr(0, dot) : module_path) + ".names.csv";
}

}  // namespace gaugehost
