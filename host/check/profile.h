// Which checks run: the profile (the host's contract, or ours on top of it) and the
// --checks patterns over check names.
#pragma once

#include <string>
#include <vector>

#include "check.h"

namespace gaugehost::check {

struct Options {
    bool ours = false;                  // --profile ours: our modules' rules as well
    std::vector<std::string> patterns;  // --checks: globs over check names; empty selects all
};

// Whether the profile and the patterns select the check.
bool Selected(const CheckInfo& check, const Options& options);
// `*` any run of characters, `?` one, `[abc]` one of a set.
bool GlobMatch(const char* pattern, const char* name);

}  // namespace gaugehost::check
