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
    bool strict = false;                // --strict: a warning or a skipped check fails too
};

// Whether a check with this status fails its module: a failure always, a warning or a skip
// under --strict.
inline bool Fails(Status status, const Options& options) {
    return status == Status::Failed || (options.strict && (status == Status::Warning || status == Status::Skipped));
}

// Whether the profile and the patterns select the check.
bool Selected(const CheckInfo& check, const Options& options);
// The result as the profile judges it: under ours, the warnings of a check whose row says so
// are failures.
void ApplyProfile(const CheckInfo& check, const Options& options, Result& result);
// `*` any run of characters, `?` one, `[abc]` one of a set.
bool GlobMatch(const char* pattern, const char* name);

}  // namespace gaugehost::check
