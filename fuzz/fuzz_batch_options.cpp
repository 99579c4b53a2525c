// The batch command's options: any argument list gives either a fault or
// options a run can use, never a crash.
#include "batch_options.h"

#include "calendar_date.h"

#include <QDate>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Arguments separated by NUL bytes, as the kernel hands them over.
    QStringList arguments{QStringLiteral("pavessa-report")};
    for (const QByteArray &part : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0'))
        arguments << QString::fromLocal8Bit(part);

    const BatchOptions options = BatchOptions::parse(arguments);
    if (options.help || options.version || options.check || !options.error.isEmpty())
        return 0;
    // A good line names a real period and an output format.
    if (!options.format || options.output.isEmpty())
        std::abort();
    if (CalendarDate::toQDate(options.from).year() < 1 || CalendarDate::toQDate(options.to).year() < 1)
        std::abort();
    const FixedSelection selection = options.selection();
    if (selection.startText().isEmpty() || selection.endText().isEmpty())
        std::abort();
    return 0;
}
