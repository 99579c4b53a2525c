#include "quiet_stderr.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

QuietStandardError::QuietStandardError()
{
    std::fflush(stderr);
    const int nowhere = ::_open("NUL", _O_WRONLY);
    if (nowhere < 0)
        return;
    m_saved = ::_dup(2);
    if (m_saved >= 0 && ::_dup2(nowhere, 2) < 0) {
        ::_close(m_saved);
        m_saved = -1;
    }
    ::_close(nowhere);
}

QuietStandardError::~QuietStandardError()
{
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    ::_dup2(m_saved, 2);
    ::_close(m_saved);
}
