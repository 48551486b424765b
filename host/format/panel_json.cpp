#include "panel_json.h"

#include <cctype>
#include <cmath>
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

    const json& need(const json& object, const std::string& field, const char* key) const {
        auto it = object.find(key);
        if (it == object.end()) fail(field.empty() ? key : field, std::string("is missing its field '") + key + "'");
        return *it;
    }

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
        if (s[0] == '#') {
            const bool hex = s.size() == 7 && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
            if (!hex) fail("background", "a colour is #RRGGBB, six hex digits, not '" + s + "'");
            p.background_colour = uint32_t(std::stoul(s.substr(1), nullptr, 16));
            return;
        }
        const std::string lower = Lower(s);
        if (lower.size() < 5 || (lower.compare(lower.size() - 4, 4, ".bmp") && lower.compare(lower.size() - 4, 4, ".png")))
            fail("background", "wants a colour (#RRGGBB) or a .bmp or .png picture, not '" + s + "'");
        p.background_is_picture = true;
        p.background = s;
        p.background_path = BesideFile(path_, s);
    }

    PanelPlacement placement(const json& v, size_t index) const {
        PanelPlacement p;
        p.field = "placements[" + std::to_string(index) + "]";
        if (!v.is_object()) fail(p.field, "wants an object {\"id\": ..., \"module\": ..., \"position\": [x, y]}, not " + v.dump());
        only(v, p.field, {"id", "module", "gauge", "position", "width", "height"});
        p.id = text(need(v, p.field, "id"), p.field + ".id");
        for (char c : p.id)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
                fail(p.field + ".id", "'" + p.id + "' may hold letters, digits, '_', '-' and '.' only (it names trace columns)");
        p.module = text(need(v, p.field, "module"), p.field + ".module");
        p.module_path = BesideFile(path_, p.module);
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
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string field = "variables." + it.key();
            uint32_t token = 0;
            if (!ParseToken(it.key(), token)) fail(field, "'" + it.key() + "' is not a token (decimal, or hex with 0x)");
            if (!it->is_number()) fail(field, "wants a number, not " + it->dump());
            const double value = it->get<double>();
            if (token == FlagWordToken && !(value >= 0 && value <= 4294967295.0 && value == std::floor(value)))
                fail(field, "the flag word is a whole number from 0 to 0xFFFFFFFF, not " + it->dump());
            p.variables.push_back({token, value});
        }
    }

    void failures(const json& v, PanelFile& p) const {
        if (!v.is_array()) fail("failures", "wants a list of failure keys, for example [13], not " + v.dump());
        for (size_t i = 0; i < v.size(); ++i) {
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
        only(doc, "", {"width", "height", "background", "placements", "variables", "failures", "names"});
        p.width = whole(need(doc, "", "width"), "width", 1, LargestPanelSide);
        p.height = whole(need(doc, "", "height"), "height", 1, LargestPanelSide);
        if (auto b = doc.find("background"); b != doc.end()) background(*b, p);
        const json& list = need(doc, "", "placements");
        if (!list.is_array() || list.empty()) fail("placements", "wants a list of one or more placements, not " + list.dump());
        std::set<std::string> ids;
        for (size_t i = 0; i < list.size(); ++i) {
            p.placements.push_back(placement(list[i], i));
            const PanelPlacement& last = p.placements.back();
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

bool Absolute(const std::string& p) {
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':');
}

}  // namespace

PanelFile ParsePanel(const std::string& text, const std::string& path) { return Reader(path).read(text); }

PanelFile ReadPanel(const std::string& path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw HostError(Shown(path) + ": cannot be opened (no such file, or not readable)");
    return ParsePanel(*text, path);
}

bool IsPanelPath(const std::string& path) {
    if (path.size() < 5) return false;
    return Lower(path.substr(path.size() - 5)) == ".json";
}

std::string BesideFile(const std::string& file, const std::string& relative) {
    if (Absolute(relative)) return relative;
    const size_t slash = file.find_last_of("\\/");
    if (slash == std::string::npos) return relative;
    return file.substr(0, slash + 1) + relative;
}

}  // namespace gaugehost
