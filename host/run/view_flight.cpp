/*
 * Turns real time into a place in a flight profile. That place is one number, time_, in flight
 * seconds; update() and fraction() are worked out from it on demand, so they cannot drift apart.
 * The profile is held by reference and must outlive the clock.
 */
#include "view_flight.h"

#include <algorithm>

#include "run/flight.h"

namespace gaugehost {

FlightClock::FlightClock(const Profile& profile, int rate) : profile_(profile), rate_(rate), time_(profile.start()) {}

int64_t FlightClock::update() const { return UpdateAt(profile_, rate_, time_); }

int64_t FlightClock::last_update() const { return LastUpdate(profile_, rate_); }

double FlightClock::fraction() const {
    const double span = profile_.end() - profile_.start();
    // A profile of no length counts as finished.
    return span > 0 ? (time_ - profile_.start()) / span : 1;
}

void FlightClock::run(double real_seconds) {
    if (paused_) return;
    time_ += real_seconds * speed();
    if (time_ >= profile_.end()) time_ = profile_.end(), paused_ = true;
}

void FlightClock::toggle() {
    // Without the rewind, the next run() would find the end again and pause at once.
    if (paused_ && time_ >= profile_.end()) time_ = profile_.start();
    paused_ = !paused_;
}

void FlightClock::step(int updates) {
    paused_ = true;
    // At update 0, step(-1) stays at 0.
    const int64_t n = std::clamp<int64_t>(update() + updates, 0, last_update());
    time_ = UpdateTime(profile_, rate_, n);
}

void FlightClock::seek(double t) { time_ = std::clamp(t, profile_.start(), profile_.end()); }

void FlightClock::seek_fraction(double f) { seek(profile_.start() + f * (profile_.end() - profile_.start())); }

void FlightClock::faster() { speed_ = std::min(speed_ + 1, SpeedCount - 1); }

void FlightClock::slower() { speed_ = std::max(speed_ - 1, 0); }

}  // namespace gaugehost
