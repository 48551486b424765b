// The live view's playback of a flight profile: where in the flight it stands, whether it
// runs, and how fast. It keeps no clock of its own: the view tells it how much real time went
// by, so it runs the same under a test as in a window. Which update it stands at is the
// flight driver's (run/flight.h), the very update `play` has run by that time.
//
//     FlightClock clock(profile, 18);
//     clock.run(0.033);          // each tick, while it runs: flight time moves by 0.033 * speed
//     clock.toggle();            // Space
//     clock.step(-1);            // one update back, paused
//     clock.seek_fraction(0.5);  // a click halfway along the timeline
//     server.request().flight_update = clock.update();
#pragma once

#include <cstdint>

#include "format/flight_csv.h"

namespace gaugehost {

class FlightClock {
public:
    // The speeds, slowest first; it starts at 1.
    static constexpr double Speeds[] = {0.25, 0.5, 1, 2, 4, 8};
    static constexpr int SpeedCount = int(sizeof Speeds / sizeof *Speeds);

    FlightClock(const Profile& profile, int rate);

    double time() const { return time_; }     // flight seconds, from the profile's start to its end
    int64_t update() const;                   // the latest update at or before time()
    int64_t last_update() const;
    double fraction() const;                  // where time() is, 0 at the start to 1 at the end
    bool paused() const { return paused_; }
    double speed() const { return Speeds[speed_]; }
    const Profile& profile() const { return profile_; }
    int rate() const { return rate_; }

    // While it runs, flight time moves by `real_seconds` times the speed; at the end it
    // stops there, paused.
    void run(double real_seconds);
    // Pauses or runs on; run at the end starts the flight again.
    void toggle();
    // Pauses, and moves by whole updates onto an update's own time, never past either end.
    void step(int updates);
    // To a time or to a fraction of the flight, held within it; running or not as before.
    void seek(double t);
    void seek_fraction(double f);
    // The next speed up or down, staying at the fastest or slowest.
    void faster();
    void slower();

private:
    const Profile& profile_;
    int rate_;
    double time_;
    bool paused_ = false;
    int speed_ = 2;
};

}  // namespace gaugehost
