#include "das_file.h"

#include "monthly_csv.h"

namespace {

// Columns: month; RBT12; rate applied (optional); segregated (optional).
constexpr qsizetype MinCells = 2, MaxCells = 4;

} // namespace

DasFile DasFile::read(const QString &path, const SimplesAnexoI &table)
{
    return fromCsv(MonthlyCsv::read(path, MinCells, MaxCells), table);
}

DasFile DasFile::parse(const QByteArray &bytes, const QString &name, const SimplesAnexoI &table)
{
    return fromCsv(MonthlyCsv::parse(bytes, name, MinCells, MaxCells), table);
}

DasFile DasFile::fromCsv(const MonthlyCsv &csv, const SimplesAnexoI &table)
{
    DasFile das;
    das.m_name = csv.name();
    for (const MonthlyCsv::Line &line : csv.lines()) {
        Entry entry;
        entry.line = line.number;
        const auto rbt12 = ExactDecimal::parse(line.cells[1], 2);
        if (!rbt12)
            throw csv.error(line.number,
                            QStringLiteral("RBT12 inválida \"%1\" (use 1.234.567,89).").arg(line.cells[1]));
        if (*rbt12 > table.highestLimit())
            throw csv.error(line.number,
                            QStringLiteral("RBT12 de R$ %1 fora do Simples Nacional (até R$ %2).")
                                .arg(ExactDecimal::centsText(*rbt12), ExactDecimal::centsText(table.highestLimit())));
        entry.rbt12 = *rbt12;
        const QString rate = line.cells.value(2);
        if (!rate.isEmpty()) {
            const auto percent = ExactDecimal::parsePercent(rate);
            if (!percent)
                throw csv.error(line.number, QStringLiteral("alíquota inválida \"%1\" (use 9,972).").arg(rate));
            if (*percent <= 0 || *percent > table.highestNominal())
                throw csv.error(
                    line.number,
                    QStringLiteral("alíquota de %1 % fora do intervalo (acima de 0 e até %2 %).")
                        .arg(ExactDecimal::percentText(*percent), ExactDecimal::percentText(table.highestNominal())));
            entry.appliedRate = *percent;
        }
        const QString segregated = line.cells.value(3).toUpper();
        if (segregated == QStringLiteral("S"))
            entry.segregated = true;
        else if (segregated == QStringLiteral("N"))
            entry.segregated = false;
        else if (!segregated.isEmpty())
            throw csv.error(line.number,
                            QStringLiteral("\"segregado\" deve ser S ou N, não \"%1\".").arg(line.cells.value(3)));
        das.m_entries.emplace(line.month, entry);
    }
    return das;
}

const DasFile::Entry *DasFile::find(Month month) const
{
    const auto found = m_entries.find(month);
    return found == m_entries.end() ? nullptr : &found->second;
}

void DasFile::requireMonths(Month from, Month to) const
{
    requireEveryMonth(m_name, from, to, [this](Month month) { return m_entries.contains(month); });
}
