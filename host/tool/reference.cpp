// gaugehost reference: the host's vocabulary for gauge authors, docs/host-reference.md as the
// build embedded it (cmake/EmbedText.cmake), whole or the sections a topic names.
#include <cstddef>
#include <cstdio>

#include "command.h"

namespace gaugehost::tool {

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
        end = end == std::string::npos ? doc.size() : end + 1;
        const std::string line = doc.substr(at, end - at);
        if (line.compare(0, 3, "## ") == 0) {
            std::string heading = line.substr(3);
            while (!heading.empty() && (heading.back() == '\n' || heading.back() == '\r')) heading.pop_back();
            out.push_back({heading, ""});
        }
        if (!out.empty()) out.back().text += line;
        at = end;
    }
    return out;
}

}  // namespace

int Reference(const Args& a) {
    if (a.positional.size() > 1) throw UsageError("reference wants at most one TOPIC, got " + std::to_string(a.positional.size()));
    const std::string doc(reinterpret_cast<const char*>(ReferenceText), ReferenceTextSize);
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
