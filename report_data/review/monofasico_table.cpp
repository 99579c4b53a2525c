#include "monofasico_table.h"

#include "data_table.h"
#include "report_error.h"

#include <QRegularExpression>

#include <algorithm>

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
        entry.fromMonth = Month::fromText(cells[5].trimmed());
        entry.toMonth = Month::fromText(cells[6].trimmed());
        static const QRegularExpression digits(QStringLiteral("^\\d{2,8}$"));
        if (!digits.match(entry.prefix).hasMatch())
            throw fail(QStringLiteral("prefixo de NCM inválido \"%1\".").arg(entry.prefix));
        for (const QString &exception : entry.exceptions)
            if (!digits.match(exception).hasMatch() || !exception.startsWith(entry.prefix))
                throw fail(QStringLiteral("exceção \"%1\" fora do prefixo %2.").arg(exception, entry.prefix));
        if (entry.fromMonth.isEmpty() || (entry.toMonth.isEmpty() && !cells[6].trimmed().isEmpty()))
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

const MonofasicoTable::Entry *MonofasicoTable::find(const QString &ncm, Month month) const
{
    QString digits = ncm;
    digits.remove(QLatin1Char('.'));
    const Entry *best = nullptr;
    for (const Entry &entry : m_entries) {
        if (!digits.startsWith(entry.prefix) || (best && best->prefix.size() >= entry.prefix.size()))
            continue;
        if (month.isEmpty() || month < entry.fromMonth || (!entry.toMonth.isEmpty() && month > entry.toMonth))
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
