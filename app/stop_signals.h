#pragma once

#include "progress_sink.h"

// SIGINT, SIGTERM and SIGHUP ask the batch command to stop: the run, the
// fold or the save ends at its next row and leaves nothing behind. A second
// signal of the same kind ends the program at once. On Windows, Ctrl+C and
// Ctrl+Break are SIGINT, closing the console (or logging off) is SIGTERM.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The first signal received, 0 while there is none.
    int received() const;
    // The exit status a shell gives a program the signal ended: 128 + number.
    int exitStatus() const { return 128 + received(); }
};
