#include "data_table.h"

#include "report_error.h"

#include <QFile>

namespace DataTable {

void forEachRow(const QByteArray &csv, const std::function<void(const QStringList &cells, qsizetype line)> &row)
{
    const QList<QByteArray> lines = csv.split('\n');
    bool header = true;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (header) { // the column names
            header = false;
            continue;
        }
        row(line.split(QLatin1Char(';')), n + 1);
    }
}

QByteArray resource(const QString &path, const QString &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("A %1 não está no programa.").arg(what));
    return file.readAll();
}

} // namespace DataTable
