/*
 * Turns the text of a flight profile into parallel arrays and answers what they hold at a given
 * time. The header settles which column feeds which array; each row is then checked against that
 * layout and stored, so the header must come first. A fault ends the reading with an exception.
 * Lookups search the times by halving, which relies on the order that reading enforces and on
 * there being at least one row.
 */
#include "flight_csv.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "read/text.h"

namespace gaugehost {

namespace {

constexpr const char* FailurePrefix = "fail:";

// Stream formatting drops trailing zeros, so a message says 0.5 where std::to_string would say
// 0.500000.
std::string Shown(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

class Reader {
public:
    Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(int line, const std::string& what) const {
        throw LineError(name_, line, what);
    }
    [[noreturn]] void fail(int line, size_t column, const std::string& column_name, const std::string& what) const {
        throw FieldError(name_, line, column, column_name, what);
    }

    // Gives each column after the first its place: `time,73,fail:1,2` leaves tokens {73, 2},
    // failures {1} and columns {0, -1, 1}. A repeated token or key is refused, compared as a
    // number, so 73 and 0x49 clash.
    void header(int line, const std::vector<std::string>& f, Profile& p) const {
        if (f[0] != "time") fail(line, 0, "time", "the first column is 'time', the seconds of each row, not '" + f[0] + "'");
        if (f.size() == 1) fail(line, "no variable columns: name a host variable token after time, for example time,73");
        for (size_t c = 1; c < f.size(); ++c) {
            uint32_t token = 0;
            if (f[c].rfind(FailurePrefix, 0) == 0) {
                // The 5 is the length of FailurePrefix; the two must change together.
                if (!ParseToken(f[c].substr(5), token) || token == 0)
                    fail(line, c, "header", "'" + f[c] + "' names no failure key (a whole number above 0 such as fail:1, or hex such as fail:0x0B)");
                const auto seen = std::find(p.failures.begin(), p.failures.end(), token);
                if (seen != p.failures.end())
                    fail(line, c, f[c], "the failure is already column " + std::to_string(p.column_of_failure(seen - p.failures.begin())));
                // Taken before the key is added, so the size is the new key's index. The extra -1
                // keeps failure 0 apart from token 0.
                p.columns.push_back(-1 - int(p.failures.size()));
                p.failures.push_back(token);
                continue;
            }
            if (!ParseToken(f[c], token))
                fail(line, c, "header",
                     "'" + f[c] + "' is not a host variable token (a whole number such as 73, or hex such as 0x49), nor a failure (fail:KEY)");
            const auto seen = std::find(p.tokens.begin(), p.tokens.end(), token);
            if (seen != p.tokens.end())
                fail(line, c, "token " + std::to_string(token), "the token is already column " + std::to_string(p.column_of_token(seen - p.tokens.begin())));
            p.columns.push_back(int(p.tokens.size()));
            p.tokens.push_back(token);
        }
    }

    // The row is stored only after every field has passed, so times, rows and failed keep the same
    // length. `previous_line` serves only the message about order, which cannot arise on the first
    // row.
    void row(int line, const std::vector<std::string>& f, Profile& p, int previous_line) const {
        // Only a surplus is caught here; a short row fails in number(), which can name the column
        // that lacks a value.
        if (f.size() > p.columns.size() + 1)
            fail(line, std::to_string(f.size()) + " fields, but the header has " + std::to_string(p.columns.size() + 1) + " columns");
        const double time = number(line, f, 0, "time");
        if (!std::isfinite(time)) fail(line, 0, "time", "'" + f[0] + "' is not a finite number of seconds");
        // Equal times pass, which is what lets two rows make a step.
        if (!p.times.empty() && time < p.times.back())
            fail(line, 0, "time",
                 Shown(time) + " s comes before the " + Shown(p.times.back()) + " s of line " + std::to_string(previous_line) +
                     ": rows go in order of time");
        std::vector<double> values(p.tokens.size());
        std::vector<bool> failed(p.failures.size());
        for (size_t c = 1; c <= p.columns.size(); ++c) {
            const int at = p.columns[c - 1];
            if (at < 0) {
                const std::string column_name = std::string(FailurePrefix) + std::to_string(p.failures[size_t(-1 - at)]);
                const double v = number(line, f, c, column_name);
                if (v != 0 && v != 1) fail(line, c, column_name, "'" + f[c] + "' is neither 1 (the failure is on) nor 0 (off)");
                failed[size_t(-1 - at)] = v == 1;
                continue;
            }
            const uint32_t token = p.tokens[size_t(at)];
            const std::string column_name =
                "token " + std::to_string(token) + (token == FlagWordToken ? ", the flag word" : "");
            const double v = number(line, f, c, column_name);
            // Stated as what must hold, then negated, so that NaN, which fails every comparison,
            // is refused too.
            if (token == FlagWordToken && !(v >= 0 && v <= 4294967295.0 && v == std::floor(v)))
                fail(line, c, column_name, "'" + f[c] + "' is not a whole number from 0 to 4294967295");
            values[size_t(at)] = v;
        }
        p.failed.push_back(std::move(failed));
        p.times.push_back(time);
        p.rows.push_back(std::move(values));
    }

private:
    double number(int line, const std::vector<std::string>& f, size_t c, const std::string& column_name) const {
        if (c >= f.size() || f[c].empty()) fail(line, c, column_name, "missing value");
        double v = 0;
        if (!ParseNumber(f[c], v)) fail(line, c, column_name, "'" + f[c] + "' is not a number");
        return v;
    }

    std::string name_;
};

}  // namespace

// A profile that comes back has at least one row and one column after `time`, so start(), end()
// and the lookups may index without checking.
Profile ParseProfile(const std::string& text, const std::string& name) {
    Profile p;
    p.name = name;
    const Reader reader(name);
    int previous = 0;
    bool have_header = false;
    for (const CommaLine& l : CommaLines(text)) {
        if (!have_header) {
            reader.header(l.number, l.fields, p);
            have_header = true;
        } else {
            reader.row(l.number, l.fields, p, previous);
            previous = l.number;
        }
    }
    if (!have_header) throw HostError(name + ": no header: a profile starts with a line such as time,73,2");
    if (p.times.empty()) throw HostError(name + ": no rows after the header");
    return p;
}

Profile ReadProfile(const std::string& path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw HostError("cannot read profile " + Shown(path));
    return ParseProfile(*text, Shown(path));
}

std::vector<bool> Profile::failed_at(double t) const {
    // upper_bound finds the first row later than t, so the one before it is in force. With times
    // 0, 60, 60 and t = 60, i is 3 and the second row at 60 wins.
    const size_t i = std::upper_bound(times.begin(), times.end(), t) - times.begin();
    return failed[i == 0 ? 0 : i - 1];
}

int Profile::column_of_token(size_t index) const {
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c] == int(index)) return int(c) + 2;
    return 0;
}

int Profile::column_of_failure(size_t index) const {
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c] == -1 - int(index)) return int(c) + 2;
    return 0;
}

void Profile::sample(double t, std::vector<double>& values) const {
    // The last row at or before t; the row after it lies strictly later.
    const size_t i = std::upper_bound(times.begin(), times.end(), t) - times.begin();
    const size_t at = i == 0 ? 0 : i - 1;
    // Starting from the earlier row's values means the loop below need only overwrite those that
    // change with time.
    values = rows[at];
    if (i == 0 || i == times.size()) return;
    // The divisor is above 0 even at a step, since times[at] <= t < times[i]. From 350 at 0 s to 2
    // at 60 s, t = 15 gives f = 0.25 and 350 - 348 * 0.25 = 263.
    const double f = (t - times[at]) / (times[i] - times[at]);
    for (size_t c = 0; c < tokens.size(); ++c) {
        const double a = rows[at][c], b = rows[i][c];
        // A flag word part way between two others could have bits that neither row sets, and
        // arithmetic on an infinity or NaN would spoil the earlier value.
        if (tokens[c] == FlagWordToken || !std::isfinite(a) || !std::isfinite(b)) continue;
        values[c] = a + (b - a) * f;
    }
}

}  // namespace gaugehost
