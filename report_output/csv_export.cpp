/*
 * Writes a header line and then one line per table row, collecting the bytes in a buffer that is
 * passed to the device in large pieces. The sink gets the row count first and is advanced and
 * asked about stopping after each row. A failed or short write throws a ReportError.
 */
#include "csv_export.h"

#include "progress_sink.h"
#include "report_error.h"
#include "working_table.h"

#include <QByteArray>
#include <QLocale>

namespace {

// Quotes a value only if it holds a separator, a quote or a line break, and doubles the quotes
// inside: a;"b" becomes "a;""b""". A decimal comma needs no quoting.
void appendValue(QByteArray &line, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (!utf8.contains(';') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r')) {
        line += utf8;
        return;
    }
    line += '"';
    line += QByteArray(utf8).replace('"', "\"\"");
    line += '"';
}

} // namespace

bool writeCsv(QIODevice &out, const WorkingTable &table, ProgressSink &sink)
{
    const QLocale locale;
    QByteArray buffer("\xEF\xBB\xBF");
    for (int f = 0; f < WorkingTable::FieldCount; ++f) {
        if (f)
            buffer += ';';
        buffer += WorkingTable::fieldName(WorkingTable::Field(f)).toUtf8();
    }
    buffer += "\r\n";

    sink.setMaximum(table.rowCount());
    sink.setPosition(0);
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int f = 0; f < WorkingTable::FieldCount; ++f) {
            if (f)
                buffer += ';';
            appendValue(buffer, table.displayText(row, WorkingTable::Field(f), locale));
        }
        buffer += "\r\n";
        // Checked after whole rows, so the buffer may pass 65,536 bytes by up to one row.
        if (buffer.size() > (1 << 16)) {
            if (out.write(buffer) != buffer.size())
                throw ReportError(QStringLiteral("Falha ao gravar o arquivo CSV: %1").arg(out.errorString()));
            buffer.clear();
        }
        sink.advance();
        sink.processEvents();
        // Rows already written stay in the device and buffered ones are dropped, so false means
        // the output is incomplete or empty.
        if (sink.stopRequested())
            return false;
    }
    // Writes what is left, which for an empty table is just the header.
    if (out.write(buffer) != buffer.size())
        throw ReportError(QStringLiteral("Falha ao gravar o arquivo CSV: %1").arg(out.errorString()));
    return true;
}
