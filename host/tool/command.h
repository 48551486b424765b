// What the commands of gaugehost share: the parsed command line, its errors, and the steps
// every command that drives a gauge takes. One file per command beside this one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gauge_host.h"
#include "read/text.h"

namespace gaugehost::tool {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Sweep {
    uint32_t token = 0;
    double from = 0, to = 0, step = 0;
};

struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::pair<uint32_t, double>> sets;
    std::vector<uint32_t> fails;
    std::string output;
    std::string gauge;  // --gauge NAME|INDEX; empty for the first
    int updates = -1;
    int scale = 1;
    int columns = 0;
    int frames = 5000;
    int runs = 7;
    bool json = false;  // bench: one JSON object
    int fps = 30;
    bool have_sweep = false;
    Sweep sweep;
    // play
    std::string profile, trace, plot, expect;
    int rate = 18;  // updates a second, the simulator's (gauge_host.h)
    bool have_fps = false;  // play's default differs from view's
    double tolerance = 0.001;  // degrees
    bool have_tolerance = false;
};

Args Parse(int argc, char** argv);
void Need(const Args& a, size_t positional, const char* what);
// Sets the variables, failures and scale the command line gives.
void Prepare(GaugeHost& host, const Args& a);
// Loads the module the command names (its first argument) with the gauge --gauge chose, and
// says on stderr which gauge was taken when the module has several.
void Load(GaugeHost& host, const Args& a);
void Save(const Canvas& canvas, const std::string& path);
std::string Number(double v);

int Render(const Args& a);
int Sheet(const Args& a);
int Click(const Args& a);
int Info(const Args& a);
int Bench(const Args& a);
// Parses its own options: several modules and folders, profiles, JSON and JUnit output.
int Check(int argc, char** argv);
// `new` parses its own command line: it drives no module.
int New(int argc, char** argv);
extern const char* NewUsage;
int View(const Args& a);
int Play(const Args& a);

}  // namespace gaugehost::tool
