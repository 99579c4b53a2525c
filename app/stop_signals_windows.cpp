#include "stop_signals.h"

#include <csignal>

#include <windows.h>

// Ctrl+C and Ctrl+Break count as SIGINT (exit status 130); closing the
// console window, logging off and shutting down as SIGTERM (143).

namespace {

volatile LONG firstSignal = 0;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    const LONG number = interrupt ? SIGINT : SIGTERM;
    if (::InterlockedCompareExchange(&firstSignal, number, 0) != 0)
        return FALSE; // asked again: the default handler ends the program at once
    if (!interrupt) {
        // Windows ends the process when this returns (or after a few
        // seconds): give the run time to stop and the save to clean up; the
        // program exits by itself long before.
        ::Sleep(4000);
    }
    return TRUE;
}

} // namespace

StopSignals::StopSignals() { ::SetConsoleCtrlHandler(&onConsoleEvent, TRUE); }

StopSignals::~StopSignals() { ::SetConsoleCtrlHandler(&onConsoleEvent, FALSE); }

int StopSignals::received() const { return int(firstSignal); }
