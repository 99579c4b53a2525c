#include "monofasico_table.h"

#include "data_table.h"
#include "report_error.h"

#include <QRegularExpression>

#include <algorithm>

int MonofasicoTable::monthKey(const QString &mes)
{
    if (mes.size() != 7 || mes.at(2) != QLatin1Char('/'))
        return -1;
    bool monthOk = false, yearOk = false;
    const int month = mes.left(2).toInt(&monthOk);
    const int year = mes.mid(3).toInt(&yearOk);
    if (!monthOk || !yearOk || month < 1 || month > 12)
        return -1;
    return year * 12 + month - 1;
}

MonofasicoTable MonofasicoTable::parse(const QByteArray &csv)
{
    MonofasicoTable table;
    DataTable::forEachRow(csv, [&table](const QStringList &cells, qsizetype line) {
        auto fail = [&](const QString &why) {
            return ReportError(QStringLiteral("Tabela de NCM monofásicos, linha %1: %2").arg(line).arg(why));
        };
        if (cells.size() != 7)
            throw fail(QStringLiteral("esperadas 7 colunas, há %1.").arg(cells.size()));
        Entry entry;
        entry.prefix = cells[0].trimmed();
        entry.exceptions = cells[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        entry.law = cells[2].trimmed();
        entry.category = cells[3].trimmed();
        entry.note = cells[4].trimmed();
        entry.fromMonth = monthKey(cells[5].trimmed());
        entry.toMonth = cells[6].trimmed().isEmpty() ? 0 : monthKey(cells[6].trimmed());
        static const QRegularExpression digits(QStringLiteral("^\\d{2,8}$"));
        if (!digits.match(entry.prefix).hasMatch())
            throw fail(QStringLiteral("prefixo de NCM inválido \"%1\".").arg(entry.prefix));
        for (const QString &exception : entry.exceptions)
            if (!digits.match(exception).hasMatch() || !exception.startsWith(entry.prefix))
                throw fail(QStringLiteral("exceção \"%1\" fora do prefixo %2.").arg(exception, entry.prefix));
        if (entry.fromMonth < 0 || entry.toMonth < 0)
            throw fail(QStringLiteral("vigência inválida (use mm/aaaa)."));
        table.m_entries.push_back(std::move(entry));
    });
    return table;
}

const MonofasicoTable &MonofasicoTable::builtIn()
{
    static const MonofasicoTable table = parse(
        DataTable::resource(QStringLiteral(":/pavessa/monofasico.csv"), QStringLiteral("tabela de NCM monofásicos")));
    return table;
}

const MonofasicoTable::Entry *MonofasicoTable::find(const QString &ncm, int monthKey) const
{
    QString digits = ncm;
    digits.remove(QLatin1Char('.'));
    const Entry *best = nullptr;
    for (const Entry &entry : m_entries) {
        if (!digits.startsWith(entry.prefix) || (best && best->prefix.size() >= entry.prefix.size()))
            continue;
        if (monthKey < entry.fromMonth || (entry.toMonth && monthKey > entry.toMonth))
            continue;
        const bool excepted = std::any_of(entry.exceptions.begin(), entry.exceptions.end(),
                                          [&](const QString &e) { return digits.startsWith(e); });
        if (!excepted)
            best = &entry;
    }
    return best;
}

bool MonofasicoTable::mayCover(const QString &ncm) const
{
    QString digits = ncm;
    digits.remove(QLatin1Char('.'));
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry &entry) { return digits.startsWith(entry.prefix); });
}
