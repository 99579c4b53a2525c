#include "socket_wait.h"

#include <winsock2.h>

bool waitForSocket(int socket, bool forWriting, int timeoutMs)
{
    // libpq's PQsocket() hands out a SOCKET narrowed to int.
    WSAPOLLFD wait{SOCKET(socket), short(forWriting ? POLLWRNORM : POLLRDNORM), 0};
    return ::WSAPoll(&wait, 1, timeoutMs) > 0;
}
