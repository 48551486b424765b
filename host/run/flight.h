// A flight profile through a gauge, one update at a time, as the host's timing rule has it
// (host/rules.md, Time): update n runs at the profile's start + n / rate, every variable of
// the profile set to its value then and every `fail:` column's failure on or off as it says.
// `play` flies a whole profile this way and the view's gauge process replays it up to the
// update the window stands at, so both show one picture for one time.
//
//     const int64_t last = LastUpdate(profile, rate);
//     for (int64_t n = 0; n <= last; ++n) {
//         SetFlight(subject, profile, UpdateTime(profile, rate, n));
//         subject.update();
//     }
//
// SetFlight takes anything with set(token, value) and fail(key, on): a Subject, a GaugeHost,
// or the view's request, which shows the values in its side panel.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "format/flight_csv.h"

namespace gaugehost {

// The time update n runs at.
inline double UpdateTime(const Profile& p, int rate, int64_t n) { return p.start() + double(n) / rate; }

// The latest update at or before time t, from 0 to the last; the slack keeps a time that is
// an update's own, a step of 1 / rate added up, on that update.
inline int64_t UpdateAt(const Profile& p, int rate, double t) {
    const int64_t n = int64_t(std::floor((t - p.start()) * rate + 1e-9));
    const int64_t last = int64_t(std::floor((p.end() - p.start()) * rate + 1e-9));
    return n < 0 ? 0 : n > last ? last : n;
}

// The last update: the latest at or before the profile's end.
inline int64_t LastUpdate(const Profile& p, int rate) { return UpdateAt(p, rate, p.end()); }

template <class Driven>
void SetFlight(Driven& d, const Profile& p, double t) {
    std::vector<double> values;
    p.sample(t, values);
    for (size_t c = 0; c < p.tokens.size(); ++c) d.set(p.tokens[c], values[c]);
    const std::vector<bool> failed = p.failed_at(t);
    for (size_t f = 0; f < p.failures.size(); ++f) d.fail(p.failures[f], failed[f]);
}

}  // namespace gaugehost
