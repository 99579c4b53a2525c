#include "rate_pair_table.h"

#include "data_table.h"
#include "report_error.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

qint64 rateKey(double rate) { return qRound64(rate * 10000); }

} // namespace

RatePairTable RatePairTable::parse(const QByteArray &csv)
{
    RatePairTable table;
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    DataTable::forEachRow(csv, [&](const QStringList &cells, qsizetype line) {
        auto fail = [&](const QString &why) {
            return ReportError(QStringLiteral("Tabela de alíquotas, linha %1: %2").arg(line).arg(why));
        };
        if (cells.size() != 7)
            throw fail(QStringLiteral("esperadas 7 colunas, há %1.").arg(cells.size()));
        Entry entry;
        bool pisOk = false, cofinsOk = false;
        entry.pis = brazil.toDouble(cells[0].trimmed(), &pisOk);
        entry.cofins = brazil.toDouble(cells[1].trimmed(), &cofinsOk);
        if (!pisOk || !cofinsOk || entry.pis < 0 || entry.cofins < 0)
            throw fail(QStringLiteral("alíquota inválida \"%1;%2\".").arg(cells[0], cells[1]));
        const QString who = cells[2].trimmed();
        if (who != QLatin1String("revenda") && who != QLatin1String("fabricante"))
            throw fail(QStringLiteral("\"quem\" deve ser revenda ou fabricante, não \"%1\".").arg(who));
        entry.reseller = who == QLatin1String("revenda");
        entry.law = cells[3].trimmed();
        if (entry.law.isEmpty())
            throw fail(QStringLiteral("par sem a lei que o fixa."));
        entry.description = cells[4].trimmed();
        entry.regime = cells[5].trimmed();
        if (!entry.regime.isEmpty() && entry.regime != QStringLiteral("cumulativo")
            && entry.regime != QStringLiteral("não cumulativo"))
            throw fail(QStringLiteral("\"regime\" deve ser cumulativo, não cumulativo ou vazio, não \"%1\".")
                           .arg(entry.regime));
        if (!entry.regime.isEmpty() && !entry.reseller)
            throw fail(QStringLiteral("o par de um regime é da revenda."));
        if (!entry.regime.isEmpty() && std::any_of(table.m_entries.begin(), table.m_entries.end(), [&](const Entry &e) {
                return e.regime == entry.regime;
            }))
            throw fail(QStringLiteral("segundo par do regime %1.").arg(entry.regime));
        const QString source = cells[6].trimmed();
        if (source != QStringLiteral("conferido") && source != QStringLiteral("conferir"))
            throw fail(QStringLiteral("\"fonte\" deve ser conferido ou conferir, não \"%1\".").arg(source));
        entry.checked = source == QStringLiteral("conferido");
        if (table.find(entry.pis, entry.cofins))
            throw fail(QStringLiteral("par repetido."));
        table.m_entries.push_back(std::move(entry));
    });
    return table;
}

const RatePairTable &RatePairTable::builtIn()
{
    static const RatePairTable table =
        parse(DataTable::resource(QStringLiteral(":/pavessa/aliquotas.csv"), QStringLiteral("tabela de alíquotas")));
    return table;
}

const RatePairTable::Entry *RatePairTable::find(double pis, double cofins) const
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
        return rateKey(e.pis) == rateKey(pis) && rateKey(e.cofins) == rateKey(cofins);
    });
    return found == m_entries.end() ? nullptr : &*found;
}

const RatePairTable::Entry &RatePairTable::ofRegime(const QString &regime) const
{
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.regime == regime; });
    if (found == m_entries.end())
        throw ReportError(QStringLiteral("Tabela de alíquotas sem o par do regime %1.").arg(regime));
    return *found;
}
