/*
 * Gives the thread its own locale, sets its numeric category to "C", and undoes both on
 * destruction.
 */
#include "c_numeric_locale.h"

#include <clocale>
#include <locale.h>
#include <string>

// The C runtime's locale is process-wide unless a thread asks for its own.
struct CNumericLocale::Saved {
    int threadMode = 0;
    std::string previous;
};

CNumericLocale::CNumericLocale() : m_saved(std::make_unique<Saved>())
{
    m_saved->threadMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    // Copied, because a later setlocale() call may overwrite the returned string.
    if (const char *current = std::setlocale(LC_NUMERIC, nullptr))
        m_saved->previous = current;
    std::setlocale(LC_NUMERIC, "C");
}

CNumericLocale::~CNumericLocale()
{
    if (!m_saved->previous.empty())
        std::setlocale(LC_NUMERIC, m_saved->previous.c_str());
    // Done last: with the per-thread mode already off, restoring the locale would change the whole
    // process.
    if (m_saved->threadMode > 0)
        _configthreadlocale(m_saved->threadMode);
}
