/*
 * Turns the text of a cases file into checked ScaleCase records, throwing at the first fault. One
 * Reader takes the lines in turn: the first sets where each column stands, and the later ones are
 * read by those positions, so the header must come before any row. Values are checked here, while
 * the line and column are still known for the message; whether a needle of that name exists is
 * not.
 */
#include "scale_cases_csv.h"

#include <cmath>
#include <sstream>

#include "read/text.h"

namespace gaugehost {

namespace {

// The order is the code's own, not the file's. ColumnNames and Optional are indexed by it, so a
// new column needs an entry at the same place in all three.
enum Column { NeedleColumn, TokenColumn, ValueColumn, AngleColumn, ToleranceColumn, SetColumn, ColumnCount };
constexpr const char* ColumnNames[ColumnCount] = {"needle", "token", "value", "angle", "tolerance", "set"};
constexpr bool Optional[ColumnCount] = {false, false, false, false, false, true};

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(int line, const std::string& what) const {
        throw LineError(name_, line, what);
    }
    // `column` is a Column, which at_ turns into its position in this file. It must be present
    // there: row() gets here only for required columns, or for `set` once it has found text in it.
    [[noreturn]] void fail(int line, int column, const std::string& what) const {
        throw FieldError(name_, line, size_t(at_[column < 0 ? 0 : column]), column < 0 ? "header" : ColumnNames[column], what);
    }

    // Fills at_ with positions, -1 for a column the header lacks:
    // needle,value,token,angle,tolerance puts 1 in at_[ValueColumn], 2 in at_[TokenColumn] and
    // leaves at_[SetColumn] at -1.
    void header(int line, const std::vector<std::string>& f) {
        for (int c = 0; c < ColumnCount; ++c) at_[c] = -1;
        for (size_t i = 0; i < f.size(); ++i) {
            int c = 0;
            while (c < ColumnCount && f[i] != ColumnNames[c]) ++c;
            if (c == ColumnCount)
                throw FieldError(name_, line, i, "header", "'" + f[i] + "' is none of needle, token, value, angle, tolerance and set");
            if (at_[c] >= 0)
                throw FieldError(name_, line, i, "header", "a second " + f[i] + " column");
            at_[c] = int(i);
        }
        for (int c = 0; c < ColumnCount; ++c)
            if (at_[c] < 0 && !Optional[c])
                fail(line, std::string("the header has no ") + ColumnNames[c] +
                               " column: a cases file starts with a line such as needle,token,value,angle,tolerance");
        columns_ = f.size();
    }

    // A row may be shorter than the header: the fields it lacks read as empty, which token and set
    // accept and the other four refuse.
    ScaleCase row(int line, const std::vector<std::string>& f) const {
        if (f.size() > columns_)
            fail(line, std::to_string(f.size()) + " fields, but the header has " + std::to_string(columns_) + " columns");
        ScaleCase c;
        c.line = line;
        c.needle = field(f, NeedleColumn);
        if (c.needle.empty()) fail(line, NeedleColumn, "no needle: each case names one, for example needle1");
        const std::string token = field(f, TokenColumn);
        c.own_token = token.empty();
        if (!c.own_token && !ParseToken(token, c.token))
            fail(line, TokenColumn, "'" + token + "' is not a host variable token (a whole number such as 73, or hex such as 0x49)");
        c.value = number(line, f, ValueColumn);
        // With an empty token the variable is not known yet, so the flag word's rule cannot be
        // applied here.
        if (!c.own_token) variable(line, ValueColumn, c.token, c.value, field(f, ValueColumn));
        c.angle = number(line, f, AngleColumn);
        c.tolerance = number(line, f, ToleranceColumn);
        if (!(c.tolerance >= 0)) fail(line, ToleranceColumn, "'" + field(f, ToleranceColumn) + "' is below 0: give degrees, 0 or more");
        // Splitting at white space makes "84=90 55=8" two entries, kept in file order; "84 = 90"
        // fails, as its first word has no '='.
        std::istringstream sets(field(f, SetColumn));
        for (std::string s; sets >> s;) {
            const size_t eq = s.find('=');
            uint32_t t = 0;
            double v = 0;
            if (eq == std::string::npos || !ParseToken(s.substr(0, eq), t) || !ParseNumber(s.substr(eq + 1), v) || !std::isfinite(v))
                fail(line, SetColumn, "'" + s + "' is not TOKEN=VALUE, for example 84=90");
            variable(line, SetColumn, t, v, s);
            c.sets.push_back({t, v});
        }
        return c;
    }

private:
    std::string field(const std::vector<std::string>& f, int column) const {
        const int i = at_[column];
        return i >= 0 && size_t(i) < f.size() ? f[i] : "";
    }
    double number(int line, const std::vector<std::string>& f, int column) const {
        const std::string text = field(f, column);
        double v = 0;
        if (text.empty()) fail(line, column, "empty: each case gives its " + std::string(ColumnNames[column]));
        if (!ParseNumber(text, v) || !std::isfinite(v)) fail(line, column, "'" + text + "' is not a finite number");
        return v;
    }
    // 4294967295 is the largest uint32_t, so a flag word that passes converts to one exactly; 8.5
    // and -1 are refused.
    void variable(int line, int column, uint32_t token, double v, const std::string& text) const {
        if (token == FlagWordToken && !(v >= 0 && v <= 4294967295.0 && v == std::floor(v)))
            fail(line, column, "'" + text + "': the flag word (token 55) is a whole number from 0 to 4294967295");
    }

    std::string name_;
    int at_[ColumnCount] = {};
    size_t columns_ = 0;
};

}  // namespace

std::vector<ScaleCase> ParseScaleCases(const std::string& text, const std::string& name) {
    Reader reader(name);
    std::vector<ScaleCase> cases;
    bool have_header = false;
    for (const CommaLine& l : CommaLines(text)) {
        if (!have_header) {
            reader.header(l.number, l.fields);
            have_header = true;
            continue;
        }
        cases.push_back(reader.row(l.number, l.fields));
    }
    // Tells a file with nothing but blank lines and remarks from one that has a header and no
    // rows.
    if (!have_header) throw HostError(name + ": no header: a cases file starts with a line such as needle,token,value,angle,tolerance");
    if (cases.empty()) throw HostError(name + ": no cases after the header");
    return cases;
}

std::vector<ScaleCase> ReadScaleCases(const std::string& path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw HostError("cannot read cases file " + Shown(path));
    return ParseScaleCases(*text, Shown(path));
}

}  // namespace gaugehost
