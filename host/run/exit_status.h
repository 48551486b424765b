// gaugehost's exit statuses, the same in every command, and what each means: the usage
// text is made from this table, and every command returns these names, never a number.
#pragma once

#include <iterator>

namespace gaugehost {

enum ExitStatus : int {
    StatusSuccess = 0,
    StatusBadInput = 1,     // bad input or a faulty module
    StatusUsage = 2,        // wrong usage
    StatusCrashed = 3,      // the module crashed
    StatusHung = 4,         // a routine of the module did not return in time
    StatusHostCrashed = 5,  // gaugehost itself crashed: not the module's fault
    StatusDiffers = 6,      // --expect: a run or a picture is not the stored one; scales: a needle's angle is not its case's
};

struct ExitStatusMeaning {
    ExitStatus status;
    const char* meaning;  // as gaugehost --help says it
};

constexpr ExitStatusMeaning ExitStatuses[] = {
    {StatusSuccess, "success"},
    {StatusBadInput, "bad input or a faulty module"},
    {StatusUsage, "wrong usage"},
    {StatusCrashed, "the module crashed"},
    {StatusHung, "the module hung"},
    {StatusHostCrashed, "gaugehost itself crashed (a fault of the host, not of the module)"},
    {StatusDiffers, "play --expect or states --expect found the run or a picture differing from the stored one, or scales a needle off its case's angle"},
};

constexpr bool EveryStatusInOrder() {
    for (size_t i = 0; i < std::size(ExitStatuses); ++i)
        if (ExitStatuses[i].status != ExitStatus(i)) return false;
    return std::size(ExitStatuses) == size_t(StatusDiffers) + 1;
}
static_assert(EveryStatusInOrder(), "every exit status has its meaning, in the order of their numbers");

}  // namespace gaugehost
