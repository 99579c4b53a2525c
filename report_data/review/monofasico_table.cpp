#include "monofasico_table.h"

#include "data_table.h"
#include "report_error.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString unchecked = QStringLiteral("conferir");

// Columns of monofasico.csv, in order.
enum Column { Prefixo, Excecoes, Grupo, Tipo, Lei, Revenda, Observacao, Desde, Ate, Vigencia, Fonte, Columns };

} // namespace

MonofasicoTable MonofasicoTable::parse(const QByteArray &csv)
{
    MonofasicoTable table;
    DataTable::forEachRow(csv, [&table](const QStringList &raw, qsizetype line) {
        auto fail = [&](const QString &why) {
            return ReportError(QStringLiteral("Tabela de NCM das leis, linha %1: %2").arg(line).arg(why));
        };
        if (raw.size() != Columns)
            throw fail(QStringLiteral("esperadas %1 colunas, há %2.").arg(int(Columns)).arg(raw.size()));
        QStringList cells;
        for (const QString &cell : raw)
            cells << cell.trimmed();
        Entry entry;
        entry.prefix = cells[Prefixo];
        entry.exceptions = cells[Excecoes].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        entry.group = cells[Grupo];
        if (cells[Tipo] == QStringLiteral("monofásico"))
            entry.kind = Kind::Monofasico;
        else if (cells[Tipo] == QStringLiteral("alíquota zero"))
            entry.kind = Kind::AliquotaZero;
        else
            throw fail(QStringLiteral("\"tipo\" deve ser monofásico ou alíquota zero, não \"%1\".").arg(cells[Tipo]));
        entry.law = cells[Lei];
        entry.resale = cells[Revenda];
        entry.note = cells[Observacao];
        entry.fromMonth = Month::fromText(cells[Desde]);
        entry.toMonth = Month::fromText(cells[Ate]);
        entry.startFrom = cells[Vigencia];
        static const QRegularExpression digits(QStringLiteral("^\\d{2,8}$"));
        if (!digits.match(entry.prefix).hasMatch())
            throw fail(QStringLiteral("prefixo de NCM inválido \"%1\".").arg(entry.prefix));
        for (const QString &exception : entry.exceptions)
            if (!digits.match(exception).hasMatch() || !exception.startsWith(entry.prefix))
                throw fail(QStringLiteral("exceção \"%1\" fora do prefixo %2.").arg(exception, entry.prefix));
        if (entry.group.isEmpty() || entry.law.isEmpty() || entry.resale.isEmpty() || entry.startFrom.isEmpty())
            throw fail(
                QStringLiteral("grupo, lei, revenda e vigência são obrigatórios (\"conferir\" se não conferidos)."));
        if ((entry.fromMonth.isEmpty() && !cells[Desde].isEmpty()) || (entry.toMonth.isEmpty() && !cells[Ate].isEmpty())
            || (!entry.toMonth.isEmpty() && entry.toMonth < entry.fromMonth))
            throw fail(QStringLiteral("vigência inválida (use mm/aaaa)."));
        if (cells[Fonte] != QStringLiteral("conferido") && cells[Fonte] != unchecked)
            throw fail(QStringLiteral("\"fonte\" deve ser conferido ou conferir, não \"%1\".").arg(cells[Fonte]));
        entry.checked = cells[Fonte] != unchecked;
        table.m_entries.push_back(std::move(entry));
    });
    return table;
}

const MonofasicoTable &MonofasicoTable::builtIn()
{
    static const MonofasicoTable table = parse(
        DataTable::resource(QStringLiteral(":/pavessa/monofasico.csv"), QStringLiteral("tabela de NCM das leis")));
    return table;
}

const MonofasicoTable::Entry *MonofasicoTable::find(const QString &ncm, Month month, Kind kind) const
{
    QString digits = ncm;
    digits.remove(QLatin1Char('.'));
    const Entry *best = nullptr;
    for (const Entry &entry : m_entries) {
        if (entry.kind != kind || !digits.startsWith(entry.prefix)
            || (best && best->prefix.size() >= entry.prefix.size()))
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
