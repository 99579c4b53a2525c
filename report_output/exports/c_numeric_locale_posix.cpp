/*
 * Switches the calling thread to a copy of the global locale whose numeric category is "C", and
 * switches back on destruction.
 */
#include "c_numeric_locale.h"

#include <locale.h>

struct CNumericLocale::Saved {
    locale_t c = nullptr;
    locale_t previous = LC_GLOBAL_LOCALE;
};

CNumericLocale::CNumericLocale() : m_saved(std::make_unique<Saved>())
{
    m_saved->c = newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
    if (m_saved->c)
        m_saved->previous = uselocale(m_saved->c);
}

CNumericLocale::~CNumericLocale()
{
    if (m_saved->c) {
        // Switch back first: a locale still in use must not be freed.
        uselocale(m_saved->previous);
        freelocale(m_saved->c);
    }
}
