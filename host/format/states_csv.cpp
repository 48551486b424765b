/*
 * Turns the text of a states file into GaugeState records, throwing at the first fault. The first
 * line becomes a Columns, which says what each later field means; each row is then read against it
 * and its name compared with those of the states before it. The Reader holds only the name used in
 * messages, so the Columns has to be handed to every row() call.
 */
#include "states_csv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "read/text.h"

namespace gaugehost {

namespace {

constexpr const char* FailuresColumn = "failures";

// The header's columns after `state`: a token each, or the failures column (0 in `tokens`).
struct Columns {
    // Entry i describes field i + 1 of a line, since field 0 is the state's name. Both vectors
    // grow together and must stay the same length.
    std::vector<uint32_t> tokens;
    std::vector<bool> is_failures;
};

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(int line, const std::string& what) const {
        throw LineError(name_, line, what);
    }
    [[noreturn]] void fail(int line, size_t column, const std::string& column_name, const std::string& what) const {
        throw FieldError(name_, line, column, column_name, what);
    }

    // Reads f[0] without a test, so a line must have at least one field. `failures` is looked for
    // before the text is tried as a token.
    Columns header(int line, const std::vector<std::string>& f) const {
        if (f[0] != "state")
            fail(line, 0, "state", "the first column is 'state', the name of each state, not '" + f[0] + "'");
        Columns c;
        bool have_failures = false;
        for (size_t i = 1; i < f.size(); ++i) {
            if (f[i] == FailuresColumn) {
                if (have_failures) fail(line, i, "header", "a second failures column");
                have_failures = true;
                c.tokens.push_back(0);
                c.is_failures.push_back(true);
                continue;
            }
            uint32_t token = 0;
            if (!ParseToken(f[i], token))
                fail(line, i, "header",
                     "'" + f[i] + "' is neither a host variable token (a whole number such as 73, or hex such as 0x49) nor failures");
            // Tokens are compared as numbers, so 73 and 0x49 are the same column. The is_failures
            // test keeps the 0 that stands in for the failures column from clashing with a real
            // token 0. The message counts columns from 1 with `state` as the first: for
            // state,73,0x49 the match is at j = 0, reported as column 2.
            for (size_t j = 0; j < c.tokens.size(); ++j)
                if (!c.is_failures[j] && c.tokens[j] == token)
                    fail(line, i, "token " + std::to_string(token), "the token is already column " + std::to_string(j + 2));
            c.tokens.push_back(token);
            c.is_failures.push_back(false);
        }
        return c;
    }

    GaugeState row(int line, const std::vector<std::string>& f, const Columns& c) const {
        // Beyond this check f[i] has a matching entry i - 1 in Columns. A shorter row is allowed:
        // the fields it lacks count as empty, so they set nothing.
        if (f.size() > c.tokens.size() + 1)
            fail(line, std::to_string(f.size()) + " fields, but the header has " + std::to_string(c.tokens.size() + 1) + " columns");
        GaugeState s;
        s.name = f[0];
        s.line = line;
        name(line, s.name);
        for (size_t i = 1; i < f.size(); ++i) {
            if (f[i].empty()) continue;
            if (c.is_failures[i - 1]) {
                // One field can hold several keys: "13 11" gives 13 and then 11, in file order,
                // and a repeated key is kept twice.
                std::istringstream keys(f[i]);
                for (std::string key; keys >> key;) {
                    uint32_t k = 0;
                    if (!ParseToken(key, k)) fail(line, i, FailuresColumn, "'" + key + "' is not a failure key (a whole number, or 0x hex)");
                    s.failures.push_back(k);
                }
                continue;
            }
            const uint32_t token = c.tokens[i - 1];
            const std::string column_name = "token " + std::to_string(token) + (token == FlagWordToken ? ", the flag word" : "");
            double v = 0;
            if (!ParseNumber(f[i], v)) fail(line, i, column_name, "'" + f[i] + "' is not a number");
            // The condition is written as "not in range" so that a NaN, which fails every
            // comparison, is refused too.
            if (token == FlagWordToken && !(v >= 0 && v <= 4294967295.0 && v == std::floor(v)))
                fail(line, i, column_name, "'" + f[i] + "' is not a whole number from 0 to 4294967295");
            s.sets.push_back({token, v});
        }
        return s;
    }

private:
    // The name becomes a file name on every system: nothing a path or Windows would read.
    void name(int line, const std::string& n) const {
        // The first rule broken gives the message. The empty test has to come first, because
        // front() and back() need a character. "half.scale" passes; ".north" and "north." do not.
        std::string why;
        if (n.empty())
            why = "no name: each state is named, for example half-scale";
        else if (n.size() > 64)
            why = "'" + n + "' is longer than 64 characters";
        else if (n.front() == '.' || n.back() == '.')
            why = "'" + n + "' may hold dots only between other characters";
        else
            for (char ch : n)
                if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.')) {
                    why = "'" + n + "' may not hold '" + std::string(1, ch) + "': use letters, digits, '-', '_' and '.'";
                    break;
                }
        if (!why.empty()) fail(line, 0, "state", why);
    }

    std::string name_;
};

}  // namespace

std::vector<GaugeState> ParseStates(const std::string& text, const std::string& name) {
    const Reader reader(name);
    std::vector<GaugeState> states;
    Columns columns;
    bool have_header = false;
    for (const CommaLine& l : CommaLines(text)) {
        if (!have_header) {
            columns = reader.header(l.number, l.fields);
            have_header = true;
            continue;
        }
        GaugeState s = reader.row(l.number, l.fields, columns);
        // Compared in lower case, because North.png and north.png are one file where the file
        // system ignores case. Each row is checked against all earlier ones, so the time grows
        // with the square of the number of states.
        for (const GaugeState& earlier : states)
            if (Lower(earlier.name) == Lower(s.name))
                reader.fail(l.number, 0, "state",
                            "'" + s.name + "' is already the state of line " + std::to_string(earlier.line) +
                                " (names differ in more than case: each is a file name)");
        states.push_back(std::move(s));
    }
    if (!have_header) throw HostError(name + ": no header: a states file starts with a line such as state,73,failures");
    if (states.empty()) throw HostError(name + ": no states after the header");
    return states;
}

std::vector<GaugeState> ReadStates(const std::string& path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw HostError("cannot read states file " + Shown(path));
    return ParseStates(*text, Shown(path));
}

}  // namespace gaugehost
