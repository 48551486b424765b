// gaugehost reference: the host's vocabulary for gauge authors, docs/host-reference.md as the
// build embedded it (cmake/EmbedText.cmake), whole or the sections a topic names. Its Names
// table is made from the names in force, ours and those of --names, so it is never a copy.
#include <cstddef>
#include <cstdio>
#include <set>

#include "command.h"
#include "given.h"

namespace gaugehost::tool {

// The length is a symbol of its own because sizeof can't measure an array declared without a
// bound.
extern const unsigned char ReferenceText[];
extern const size_t ReferenceTextSize;

namespace {

struct Section {
    std::string heading;  // without "## "
    std::string text;     // heading line included
};

// The "## " sections, in order; what comes before the first is the introduction.
std::vector<Section> Sections(const std::string& doc) {
    std::vector<Section> out;
    size_t at = 0;
    while (at < doc.size()) {
        size_t end = doc.find('\n', at);
        // The newline stays with its line, so the sections repeat the document byte for byte; a
        // last line without one runs to the end.
        end = end == std::string::npos ? doc.size() : end + 1;
        const std::string line = doc.substr(at, end - at);
        // A "### " line does not match, so subsections stay inside their section.
        if (line.compare(0, 3, "## ") == 0) {
            std::string heading = line.substr(3);
            while (!heading.empty() && (heading.back() == '\n' || heading.back() == '\r')) heading.pop_back();
            out.push_back({heading, ""});
        }
        // The heading line lands in the section just opened for it, while lines before the first
        // heading are dropped.
        if (!out.empty()) out.back().text += line;
        at = end;
    }
    return out;
}

constexpr const char* NamesHeading = "## Names\n";

std::string Range(const VariableName& v) {
    if (v.low && v.high) return Number(*v.low) + " to " + Number(*v.high);
    if (v.low) return "from " + Number(*v.low);
    if (v.high) return "up to " + Number(*v.high);
    return "";
}

// One row per variable, then per failure key, each as the first file that names it gives it.
std::string NamesTable(const NameBook& book) {
    std::string t = "| Kind | Token | Name | Unit | Range | From |\n|---|---|---|---|---|---|\n";
    const std::vector<const NameList*> lists = book.lists();
    auto from = [&](const NameList* l) { return l == lists.back() ? std::string("ours") : "`" + l->source + "`"; };
    // A bar in a name would end its cell early.
    auto cell = [](std::string s) {
        for (size_t at = s.find('|'); at != std::string::npos; at = s.find('|', at + 2)) s.insert(at, "\\");
        return s.empty() ? std::string(" |") : " " + s + " |";
    };
    std::set<uint32_t> tokens, keys;
    for (const NameList* l : lists) {
        for (const auto& v : l->variables) tokens.insert(v.first);
        for (const auto& f : l->failures) keys.insert(f.first);
    }
    for (uint32_t token : tokens)
        for (const NameList* l : lists)
            if (const auto v = l->variables.find(token); v != l->variables.end()) {
                t += "| variable | " + std::to_string(token) + " |" + cell(v->second.name) + cell(v->second.unit) + cell(Range(v->second)) +
                     cell(from(l)) + "\n";
                break;
            }
    for (uint32_t key : keys)
        for (const NameList* l : lists)
            if (const auto f = l->failures.find(key); f != l->failures.end()) {
                t += "| failure | " + std::to_string(key) + " |" + cell(f->second) + " | |" + cell(from(l)) + "\n";
                break;
            }
    return t;
}

// The document with its Names table made afresh: the table's lines of the Names section
// replaced by the names in force.
std::string WithNames(std::string doc, const NameBook& book) {
    const size_t section = doc.find(NamesHeading);
    if (section == std::string::npos) return doc;
    const size_t first = doc.find("\n|", section);
    if (first == std::string::npos) return doc;
    size_t end = first + 1;
    while (end < doc.size() && doc[end] == '|') {
        const size_t eol = doc.find('\n', end);
        end = eol == std::string::npos ? doc.size() : eol + 1;
    }
    return doc.replace(first + 1, end - first - 1, NamesTable(book));
}

}  // namespace

int Reference(const Args& a) {
    if (a.positional.size() > 1) throw UsageError("reference wants at most one TOPIC, got " + std::to_string(a.positional.size()));
    const std::string doc = WithNames(std::string(reinterpret_cast<const char*>(ReferenceText), ReferenceTextSize), NamesFor(a, {}));
    if (a.positional.empty()) {
        std::fwrite(doc.data(), 1, doc.size(), stdout);
        return 0;
    }
    const std::string topic = Lower(a.positional[0]);
    std::string out, headings;
    for (const Section& s : Sections(doc)) {
        headings += (headings.empty() ? "" : ", ") + s.heading;
        if (Lower(s.heading).find(topic) != std::string::npos) out += (out.empty() ? "" : "\n") + s.text;
    }
    if (out.empty()) throw UsageError("reference has no section on '" + a.positional[0] + "'; its sections are " + headings);
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace gaugehost::tool
