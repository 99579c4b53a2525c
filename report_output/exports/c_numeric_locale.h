#pragma once

#include <memory>

// libxlsxwriter prints numbers with printf, which follows LC_NUMERIC; Qt has
// set that from the environment, and "12,5" is not a number to Excel. The C
// numeric locale holds for this thread while the guard lives.
class CNumericLocale
{
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};
