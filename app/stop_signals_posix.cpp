#include "stop_signals.h"

#include <csignal>
#include <iterator>

namespace {

constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t firstSignal = 0;
struct sigaction previous[std::size(Handled)];

extern "C" void onStopSignal(int number)
{
    if (firstSignal == 0) {
        firstSignal = number;
        return;
    }
    // Asked again: whatever is blocking the clean stop, give up on it.
    std::signal(number, SIG_DFL);
    std::raise(number);
}

} // namespace

StopSignals::StopSignals()
{
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the writes in progress finish; the loop then sees the flag
    for (size_t i = 0; i < std::size(Handled); ++i)
        sigaction(Handled[i], &action, &previous[i]);
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(Handled); ++i)
        sigaction(Handled[i], &previous[i], nullptr);
}

int StopSignals::received() const { return firstSignal; }
