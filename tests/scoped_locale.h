#pragma once

#include <QLocale>

// Makes a locale the default for a scope, as regional settings would, and
// puts back the one before when the scope ends, however it ends.
class ScopedLocale
{
public:
    explicit ScopedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_saved); }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

private:
    const QLocale m_saved;
};
