// The date a user types: any text gives a valid date or none, and under
// Brazilian settings a date read back from its own display is the same date.
#include "date_edit.h"

#include <QLocale>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDate today(2026, 12, 16);
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    for (const QLocale &locale : {brazil, QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
        const auto date = parseDateText(text, locale, today);
        if (date && !date->isValid())
            std::abort();
    }
    if (const auto date = parseDateText(text, brazil, today)) {
        const QString shown = brazil.toString(*date, QStringLiteral("dd/MM/yyyy"));
        if (date->year() >= 1000 && parseDateText(shown, brazil, today) != date)
            std::abort();
    }
    return 0;
}
