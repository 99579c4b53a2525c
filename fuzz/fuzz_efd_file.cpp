// The EFD-Contribuições reader: any bytes give the file's records, or a
// failure with a message naming the file and line, never a crash. The reconciliation
// then runs over whatever was read.
#include "efd_reader.h"
#include "efd_reconciliation.h"
#include "report_error.h"
#include "report_headings.h"
#include "working_table.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    try {
        const Efd::File file = EfdReader::read(buffer, QStringLiteral("fuzz.txt"));
        WorkingTable table;
        table.append({Month::fromText(QStringLiteral("03/2025")), QStringLiteral("A1"), QStringLiteral("Produto"), 1,
                      150, 0, 0, 0, 1.65, 2.475, 7.6, 11.4, QStringLiteral("5102"), QStringLiteral("17019900")});
        // The report covers the file's month whole, as a run of that month would.
        const QDate first(file.from.year(), file.from.month(), 1);
        const PeriodDate start = first.isValid() ? PeriodDate(first) : PeriodDate();
        const PeriodDate end = first.isValid() ? PeriodDate(first.addMonths(1).addDays(-1)) : PeriodDate();
        EfdReconciliation::reconcile(table, ReportHeadings(Movement::Sales, start, end), {file});
    } catch (const ReportError &e) {
        // Every failure names the file, and the line unless it is of the whole file.
        if (!e.message().startsWith(QLatin1String("fuzz.txt, linha "))
            && !e.message().startsWith(QLatin1String("fuzz.txt: ")))
            std::abort();
    }
    return 0;
}
