// The EFD-Contribuições reader: any bytes give the file's records, or a
// failure with a message naming the line, never a crash. The reconciliation
// then runs over whatever was read.
#include "efd_reader.h"
#include "efd_reconciliation.h"
#include "report_error.h"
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
        const int month = file.from.year() * 12 + file.from.month() - 1;
        EfdReconciliation::reconcile(table, {Movement::Sales, month, month}, {file});
    } catch (const ReportError &e) {
        if (!e.message().startsWith(QLatin1String("fuzz.txt, linha ")))
            std::abort(); // every failure names the line
    }
    return 0;
}
