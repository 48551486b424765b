#include "check_profile.h"

namespace gaugehost::check {

bool GlobMatch(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            for (const char* t = s;; ++t) {
                if (GlobMatch(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        if (!*s) return false;
        if (*p == '[') {
            const char* close = p + 1;
            while (*close && *close != ']') ++close;
            if (!*close) {
                if (*s != '[') return false;
                continue;
            }
            bool hit = false;
            for (const char* c = p + 1; c < close; ++c) hit |= *c == *s;
            if (!hit) return false;
            p = close;
        } else if (*p != '?' && *p != *s) {
            return false;
        }
    }
    return !*s;
}

void ApplyProfile(const CheckInfo& check, const Options& options, Result& result) {
    if (!options.ours || check.under_ours == UnderOurs::Warnings) return;
    if (result.status == Status::Warning) result.status = Status::Failed;
    for (Detail& d : result.details)
        if (d.status == Status::Warning) d.status = Status::Failed;
}

bool Selected(const CheckInfo& check, const Options& options) {
    if (check.level == Level::Ours && !options.ours) return false;
    if (options.patterns.empty()) return true;
    for (const std::string& p : options.patterns)
        if (GlobMatch(p.c_str(), check.name)) return true;
    return false;
}

}  // namespace gaugehost::check
