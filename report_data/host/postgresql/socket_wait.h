#pragma once

// Waits up to `timeoutMs` until `socket` (a libpq connection's) can be read,
// or written when `forWriting`; false on a time-out or an error.
bool waitForSocket(int socket, bool forWriting, int timeoutMs);
