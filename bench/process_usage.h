#pragma once

// What this process has used so far: CPU seconds (user and system) and its
// peak resident memory in KiB (-1 where the system does not say).
double processCpuSeconds();
long processPeakKb();
