/*
 * Polls one descriptor; a hang-up also counts as ready.
 */
#include "socket_wait.h"

#include <poll.h>

bool waitForSocket(int socket, bool forWriting, int timeoutMs)
{
    pollfd wait{socket, short(forWriting ? POLLOUT : POLLIN), 0};
    return ::poll(&wait, 1, timeoutMs) > 0;
}
