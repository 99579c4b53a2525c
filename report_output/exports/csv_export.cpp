#include "csv_export.h"

#include "display_format.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "safe_save.h"
#include "working_table.h"

#include <QByteArray>
#include <QLocale>

namespace {

// A spreadsheet program runs a cell that starts with one of these as a
// formula; a leading apostrophe makes it show the text instead.
bool looksLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

void appendValue(QByteArray &line, const QString &value, bool isText)
{
    const QByteArray utf8 = isText && looksLikeFormula(value) ? "'" + value.toUtf8() : value.toUtf8();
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
    // A file for other programs to read: one number format whatever the
    // regional settings, as the months already are (and Latin digits only).
    const QLocale locale = DisplayFormat::brazilian();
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
            const auto field = WorkingTable::Field(f);
            appendValue(buffer, table.displayText(row, field, locale), WorkingTable::isText(field));
        }
        buffer += "\r\n";
        if (buffer.size() > (1 << 16)) {
            if (out.write(buffer) != buffer.size())
                return false;
            buffer.clear();
        }
        sink.advance();
        sink.processEvents();
        if (sink.stopRequested())
            return false;
    }
    return out.write(buffer) == buffer.size();
}

bool writeCsvReport(const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles)
{
    return saveAtomically(path, csvFailurePrefix(), hostFiles, sink, [&](SafeSave &save, ProgressSink &progress) {
        return writeCsv(save.device(), report.table(), progress);
    });
}

QString csvFailurePrefix() { return QStringLiteral("Não foi possível gravar o arquivo CSV"); }
