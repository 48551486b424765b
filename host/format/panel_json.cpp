/*
 * Parses a panel's JSON into a PanelFile, and writes changed placements back into the same text
 * without reformatting the rest. Reading goes through Reader, which checks each field as it takes
 * it and throws at the first fault. Rewriting first runs that reader over the text, then has
 * Places find the byte range of each value, splices new numbers into those ranges, and parses the
 * result again to compare it with what was asked. Places checks little by itself, so it depends on
 * the reader having accepted the text first. The functions at the end compare panels and resolve
 * paths.
 */
#include "panel_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>

#include <nlohmann/json.hpp>

#include "read/text.h"

namespace gaugehost {

namespace {

using nlohmann::json;

// Reads one panel file, each fault naming the file and the field.
class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(const std::string& field, const std::string& what) const {
        throw HostError(Shown(path_) + ": " + field + ": " + what);
    }

    // Refuses a member whose key is not in `known`, so a misspelt optional field is reported
    // instead of being silently ignored. An empty `field` stands for the panel itself; otherwise
    // it is the placement's place, such as placements[2].
    void only(const json& object, const std::string& field, std::initializer_list<const char*> known) const {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = false;
            for (const char* k : known) ok |= it.key() == k;
            if (ok) continue;
            std::string list;
            for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            fail(field.empty() ? it.key() : field + "." + it.key(), "no such field (" + (field.empty() ? std::string("a panel") : "a placement") +
                                                                       " has " + list + ")");
        }
    }

    // The reference leads into `object`, so it is good only as long as the parsed document. At the
    // top level the fault is put on the missing key itself, inside a placement on the placement.
    const json& need(const json& object, const std::string& field, const char* key) const {
        auto it = object.find(key);
        if (it == object.end()) fail(field.empty() ? key : field, std::string("is missing its field '") + key + "'");
        return *it;
    }

    // Goes by the JSON type as well as the value: 3.0 is stored as a float and refused, though it
    // equals 3. Both bounds are included.
    int whole(const json& v, const std::string& field, int lo, int hi) const {
        if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
            fail(field, "wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + v.dump());
        return int(v.get<int64_t>());
    }

    std::string text(const json& v, const std::string& field) const {
        if (!v.is_string() || v.get<std::string>().empty()) fail(field, "wants a non-empty string, not " + v.dump());
        return v.get<std::string>();
    }

    void background(const json& v, PanelFile& p) const {
        const std::string s = text(v, "background");
        // text() has refused an empty string, so there is a first character to look at.
        if (s[0] == '#') {
            const bool hex = s.size() == 7 && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
            if (!hex) fail("background", "a colour is #RRGGBB, six hex digits, not '" + s + "'");
            // The digits were checked above, so stoul can neither throw nor stop early. Red ends
            // up in the high byte: #1A2B3C becomes 0x1A2B3C.
            p.background_colour = uint32_t(std::stoul(s.substr(1), nullptr, 16));
            return;
        }
        const std::string lower = Lower(s);
        // The length test comes first because size() - 4 would wrap on a shorter string; it also
        // refuses a bare ".png". compare() gives 0 on a match, so the fault needs both endings to
        // differ.
        if (lower.size() < 5 || (lower.compare(lower.size() - 4, 4, ".bmp") && lower.compare(lower.size() - 4, 4, ".png")))
            fail("background", "wants a colour (#RRGGBB) or a .bmp or .png picture, not '" + s + "'");
        p.background_is_picture = true;
        // The name is kept as the file writes it, and the resolved path beside it. The picture is
        // not opened here.
        p.background = s;
        p.background_path = BesideFile(path_, s);
    }

    PanelPlacement placement(const json& v, size_t index) const {
        PanelPlacement p;
        // Set before the first check, since the messages below are built from it.
        p.field = "placements[" + std::to_string(index) + "]";
        if (!v.is_object()) fail(p.field, "wants an object {\"id\": ..., \"module\": ..., \"position\": [x, y]}, not " + v.dump());
        only(v, p.field, {"id", "module", "gauge", "position", "width", "height"});
        p.id = text(need(v, p.field, "id"), p.field + ".id");
        // The cast matters: isalnum is undefined for a negative char, which a byte of a non-ASCII
        // letter can be.
        for (char c : p.id)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
                fail(p.field + ".id", "'" + p.id + "' may hold letters, digits, '_', '-' and '.' only (it names trace columns)");
        p.module = text(need(v, p.field, "module"), p.field + ".module");
        p.module_path = BesideFile(path_, p.module);
        // Index and name share one string, so gauge_is_index tells them apart: 3 is the index 3,
        // "3" a gauge with that name. Without the field both keep their defaults.
        if (auto g = v.find("gauge"); g != v.end()) {
            if (g->is_number_integer() && g->get<int64_t>() >= 0 && g->get<int64_t>() < 1000000) {
                p.gauge = std::to_string(g->get<int64_t>());
                p.gauge_is_index = true;
            } else if (g->is_string() && !g->get<std::string>().empty()) {
                p.gauge = g->get<std::string>();
            } else {
                fail(p.field + ".gauge", "wants a gauge name (a string, exact) or an index from 0, not " + g->dump());
            }
        }
        // The shape is checked before the range so that at[0] and at[1] are known to exist. A
        // position may be negative, which lets a gauge hang over the left or top edge.
        const json& at = need(v, p.field, "position");
        if (!at.is_array() || at.size() != 2 || !at[0].is_number_integer() || !at[1].is_number_integer())
            fail(p.field + ".position", "wants [x, y], two whole numbers of panel pixels, not " + at.dump());
        p.x = whole(at[0], p.field + ".position[0]", -LargestPanelSide, 2 * LargestPanelSide);
        p.y = whole(at[1], p.field + ".position[1]", -LargestPanelSide, 2 * LargestPanelSide);
        if (auto w = v.find("width"); w != v.end()) p.width = whole(*w, p.field + ".width", 1, LargestPanelSide);
        if (auto h = v.find("height"); h != v.end()) p.height = whole(*h, p.field + ".height", 1, LargestPanelSide);
        return p;
    }

    void variables(const json& v, PanelFile& p) const {
        if (!v.is_object()) fail("variables", "wants an object of token: value, for example {\"84\": 135}, not " + v.dump());
        // The library's default object is sorted by key text, so the entries come in that order
        // and not the file's: "100" comes before "84".
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string field = "variables." + it.key();
            uint32_t token = 0;
            if (!ParseToken(it.key(), token)) fail(field, "'" + it.key() + "' is not a token (decimal, or hex with 0x)");
            if (!it->is_number()) fail(field, "wants a number, not " + it->dump());
            const double value = it->get<double>();
            // Tested by value, not by JSON type, so 5.0 passes here where whole() would refuse it.
            // 0xFFFFFFFF is 4294967295, which a double holds exactly.
            if (token == FlagWordToken && !(value >= 0 && value <= 4294967295.0 && value == std::floor(value)))
                fail(field, "the flag word is a whole number from 0 to 0xFFFFFFFF, not " + it->dump());
            p.variables.push_back({token, value});
        }
    }

    void failures(const json& v, PanelFile& p) const {
        if (!v.is_array()) fail("failures", "wants a list of failure keys, for example [13], not " + v.dump());
        for (size_t i = 0; i < v.size(); ++i) {
            // The parser stores a non-negative integer as unsigned, so this one test turns away
            // -1, 1.5 and strings; the comparison then keeps the cast below from dropping bits.
            if (!v[i].is_number_unsigned() || v[i].get<uint64_t>() > 0xFFFFFFFFu)
                fail("failures[" + std::to_string(i) + "]", "wants a failure key, a whole number from 0, not " + v[i].dump());
            p.failures.push_back(uint32_t(v[i].get<uint64_t>()));
        }
    }

    PanelFile read(const std::string& contents) const {
        json doc;
        try {
            doc = json::parse(contents);
        } catch (const json::parse_error& e) {
            // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
            const std::string what = e.what();
            const size_t at = what.find(" at line ");
            throw HostError(Shown(path_) + (at == std::string::npos ? ": " + what : " " + what.substr(at + 4)));
        } catch (const json::exception& e) {
            // A number too large for a double: "[json.exception.out_of_range.406] number
            // overflow parsing '1e999'", with no line to name.
            const std::string what = e.what();
            const size_t at = what.find("] ");
            throw HostError(Shown(path_) + ": " + (at == std::string::npos ? what : what.substr(at + 2)));
        }
        PanelFile p;
        p.path = path_;
        if (!doc.is_object()) fail("the file", std::string("wants one JSON object {\"width\": ..., \"placements\": [...]}, not ") + doc.type_name());
        // Runs before the required fields are looked up, so "widht" is reported as an unknown
        // field and not as a missing width.
        only(doc, "", {"width", "height", "background", "placements", "variables", "failures", "names"});
        p.width = whole(need(doc, "", "width"), "width", 1, LargestPanelSide);
        p.height = whole(need(doc, "", "height"), "height", 1, LargestPanelSide);
        if (auto b = doc.find("background"); b != doc.end()) background(*b, p);
        const json& list = need(doc, "", "placements");
        // An empty list is refused, and RewritePanel relies on that when it takes the first item.
        if (!list.is_array() || list.empty()) fail("placements", "wants a list of one or more placements, not " + list.dump());
        std::set<std::string> ids;
        for (size_t i = 0; i < list.size(); ++i) {
            p.placements.push_back(placement(list[i], i));
            const PanelPlacement& last = p.placements.back();
            // The placement is already in the list, so the search for the first holder of the id
            // is bound to end, at the earlier one. The message can then name both places.
            if (!ids.insert(last.id).second) {
                size_t first = 0;
                while (p.placements[first].id != last.id) ++first;
                fail(last.field + ".id", "'" + last.id + "' is the id of placements[" + std::to_string(first) + "] already; each id names one placement");
            }
        }
        if (auto v = doc.find("variables"); v != doc.end()) variables(*v, p);
        if (auto f = doc.find("failures"); f != doc.end()) failures(*f, p);
        if (auto n = doc.find("names"); n != doc.end()) {
            p.names = text(*n, "names");
            p.names_path = BesideFile(path_, p.names);
        }
        return p;
    }

private:
    std::string path_;
};

// A JSON value's place in the text, and its members or items: enough to change a number
// where it stands and leave every byte around it alone.
struct Node {
    struct Member {
        std::string key;
        size_t key_begin = 0, key_end = 0;
        Node* value = nullptr;
    };
    // Offsets into the text, end exclusive. A string's range, like a key's, includes its quotes.
    size_t begin = 0, end = 0;
    std::vector<Member> members;  // an object's, in the text's order
    std::vector<Node*> items;     // an array's
};

// Finds the places of a text that nlohmann/json has already taken, so it trusts the
// grammar and throws only when the text runs out.
class Places {
public:
    // Keeps a reference, so the text must outlive this object; the nodes handed out live only as
    // long as it does too.
    explicit Places(const std::string& t) : t_(t) {
        if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;  // a byte-order mark, as the reader skips it
    }
    // Thrown by peek() when the text runs out in the middle of a value.
    struct Short {};

    // Reads one value and, by recursion, what is inside it, leaving at_ just past its end. The
    // results of take() for ':' and the closing brackets are ignored because the reader has
    // already accepted the grammar.
    Node* value() {
        space();
        // `n` is used again after the recursive calls below have added nodes; a deque keeps
        // references valid when it grows at the end, where a vector would not.
        Node* n = &nodes_.emplace_back();
        n->begin = at_;
        const char c = peek();
        if (c == '{') {
            ++at_;
            space();
            if (peek() == '}') ++at_;
            else
                for (;;) {
                    space();
                    Node::Member m;
                    m.key_begin = at_;
                    m.key = string();
                    m.key_end = at_;
                    space();
                    take(':');
                    m.value = value();
                    n->members.push_back(m);
                    space();
                    if (take(',')) continue;
                    take('}');
                    break;
                }
        } else if (c == '[') {
            ++at_;
            space();
            if (peek() == ']') ++at_;
            else
                for (;;) {
                    n->items.push_back(value());
                    space();
                    if (take(',')) continue;
                    take(']');
                    break;
                }
        } else if (c == '"') {
            string();
        } else {
            while (at_ < t_.size() && !std::strchr(",]} \t\r\n", t_[at_])) ++at_;
        }
        n->end = at_;
        return n;
    }

private:
    char peek() const {
        if (at_ >= t_.size()) throw Short();
        return t_[at_];
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    // The test for a zero byte is needed because strchr also finds the string's terminator, so a
    // zero would pass for white space.
    void space() {
        while (at_ < t_.size() && t_[at_] && std::strchr(" \t\r\n", t_[at_])) ++at_;
    }
    // Steps over a backslash together with the character after it, so an escaped quote does not
    // end the string. The library then decodes the piece, so a key written with escapes compares
    // equal to the plain one, as it does in the reader.
    std::string string() {
        const size_t from = at_;
        take('"');
        while (peek() != '"') at_ += peek() == '\\' ? 2 : 1;
        ++at_;
        return json::parse(t_.substr(from, at_ - from)).get<std::string>();
    }

    const std::string& t_;
    size_t at_ = 0;
    std::deque<Node> nodes_;  // every node, where the pointers stay put
};

// Null when the key is absent. "placements" and "position" are used without a test because
// ParsePanel has insisted on them; width and height are tested.
const Node::Member* MemberOf(const Node& object, const char* key) {
    const Node::Member* found = nullptr;
    for (const Node::Member& m : object.members)
        if (m.key == key) found = &m;  // the last of a repeated key, as the reader keeps it
    return found;
}

// One placement's text with its changes made.
std::string Rewritten(const std::string& text, const Node& object, const PlacementWrite& w) {
    // Replaces the bytes from begin to end, offsets in the original text; with begin equal to end
    // it only inserts.
    struct Change {
        size_t begin, end;
        std::string with;
    };
    std::vector<Change> changes;
    if (w.position) {
        const Node::Member* at = MemberOf(object, "position");
        changes.push_back({at->value->items[0]->begin, at->value->items[0]->end, std::to_string(w.position->first)});
        changes.push_back({at->value->items[1]->begin, at->value->items[1]->end, std::to_string(w.position->second)});
    }
    const Node::Member& last = object.members.back();
    const size_t n = object.members.size();
    // New fields copy the file's own layout: the text between the last two members, comma and line
    // break included, and below it the text between the last key and its value. In {"id": "a",
    // "module": "m.gau", "position": [1, 2]} a new width of 90 is added as , "width": 90 after the
    // closing bracket of the position.
    const std::string between = n > 1 ? text.substr(object.members[n - 2].value->end, last.key_begin - object.members[n - 2].value->end) : ", ";
    const std::string colon = text.substr(last.key_end, last.value->begin - last.key_end);
    std::string added;
    for (const auto& [key, value] : {std::pair{"width", w.width}, std::pair{"height", w.height}}) {
        // No value means leave the field as it is; there is no way here to take a width or height
        // out.
        if (!value) continue;
        if (const Node::Member* m = MemberOf(object, key)) changes.push_back({m->value->begin, m->value->end, std::to_string(*value)});
        else added += between + "\"" + key + "\"" + colon + std::to_string(*value);
    }
    // Width and height, when both are new, go in as one insertion, which keeps their order
    // whatever the sort does.
    if (!added.empty()) changes.push_back({last.value->end, last.value->end, added});
    // The fields may stand in any order in the file, and the splice below only moves forward. An
    // insertion after the last value starts behind any change inside that value, so the two cannot
    // swap.
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.begin < b.begin; });
    std::string out;
    size_t from = object.begin;
    // Copies the untouched text up to each change, then the new text, and goes on from the end of
    // the replaced range.
    for (const Change& c : changes) {
        out += text.substr(from, c.begin - from) + c.with;
        from = c.end;
    }
    return out + text.substr(from, object.end - from);
}

// A leading slash of either kind counts, and so does a drive letter with a colon, even without a
// slash after it: "C:dial.bmp" is used as it stands.
bool Absolute(const std::string& p) {
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':');
}

}  // namespace

// `path` is not opened; it names the file in messages and is the base for relative paths inside
// it.
PanelFile ParsePanel(const std::string& text, const std::string& path) { return Reader(path).read(text); }

PanelFile ReadPanel(const std::string& path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw HostError(Shown(path) + ": cannot be opened (no such file, or not readable)");
    return ParsePanel(*text, path);
}

// Returns the new text and writes no file. order[k] is the old index of the placement that is to
// stand k-th, while `writes` goes by old index, so both are read through order[k]. Each must have
// one entry for each placement.
std::string RewritePanel(const std::string& text, const std::string& path, const std::vector<PlacementWrite>& writes,
                         const std::vector<int>& order) {
    const PanelFile before = ParsePanel(text, path);
    const size_t n = before.placements.size();
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, a true ordering reads 0, 1, 2 and so on. {2, 0, 1} passes; {0, 0, 1} has 0 where 1
    // belongs, so the list is cleared, which ends the loop and fails the size test below.
    for (size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i] != int(i)) sorted.clear();
    if (writes.size() != n || sorted.size() != n) throw HostError(Shown(path) + ": cannot be written back: the placements do not match the file's");
    Places places(text);
    const Node* list = nullptr;
    try {
        list = MemberOf(*places.value(), "placements")->value;
    } catch (const Places::Short&) {
        throw HostError(Shown(path) + ": cannot be written back: the file ends early");
    }
    std::string out = text.substr(0, list->items[0]->begin);
    // Placements move but the text between them stays: for A, B, C and the order {2, 0, 1} the
    // result is C, the first gap, A, the second gap, B, then the rest of the file.
    for (size_t k = 0; k < n; ++k) {
        out += Rewritten(text, *list->items[size_t(order[k])], writes[size_t(order[k])]);
        out += text.substr(list->items[k]->end, (k + 1 < n ? list->items[k + 1]->begin : text.size()) - list->items[k]->end);
    }
    // What was written must read back as what was meant.
    const PanelFile after = ParsePanel(out, path);
    // The k-th placement read back is compared with old placement order[k], taking the old value
    // wherever no new one was asked for.
    for (size_t k = 0; k < n; ++k) {
        const PanelPlacement& was = before.placements[size_t(order[k])];
        const PlacementWrite& w = writes[size_t(order[k])];
        const PanelPlacement& is = after.placements[k];
        const std::pair<int, int> at = w.position.value_or(std::pair{was.x, was.y});
        if (is.id != was.id || is.x != at.first || is.y != at.second || is.width != (w.width ? w.width : was.width) ||
            is.height != (w.height ? w.height : was.height))
            throw HostError(Shown(path) + ": cannot be written back: " + was.field + " would not read back as written");
    }
    return out;
}

// True when the panels match apart from the order, positions and sizes of their placements, and so
// also when nothing differs. With equal counts and ids unique within a panel, as the reader
// ensures, finding a partner for each new placement pairs them one to one.
bool OnlyPlacesDiffer(const PanelFile& was, const PanelFile& is) {
    if (is.width != was.width || is.height != was.height || is.background_is_picture != was.background_is_picture ||
        is.background_colour != was.background_colour || is.background != was.background || is.variables != was.variables ||
        is.failures != was.failures || is.names != was.names || is.placements.size() != was.placements.size())
        return false;
    for (const PanelPlacement& p : is.placements) {
        const auto same = std::find_if(was.placements.begin(), was.placements.end(), [&](const PanelPlacement& w) {
            return w.id == p.id && w.module == p.module && w.gauge == p.gauge && w.gauge_is_index == p.gauge_is_index;
        });
        if (same == was.placements.end()) return false;
    }
    return true;
}

bool IsPanelPath(const std::string& path) {
    // Guards the subtraction below, which would wrap for a shorter path.
    if (path.size() < 5) return false;
    return Lower(path.substr(path.size() - 5)) == ".json";
}

// "panels/a.json" with "rpm.gau" gives "panels/rpm.gau". Nothing is normalised, so ".." stays in
// the result, and a file named without a directory leaves the relative path unchanged.
std::string BesideFile(const std::string& file, const std::string& relative) {
    if (Absolute(relative)) return relative;
    const size_t slash = file.find_last_of("\\/");
    if (slash == std::string::npos) return relative;
    return file.substr(0, slash + 1) + relative;
}

}  // namespace gaugehost
