#include "monthly_csv.h"

#include "host_file_open.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <map>

namespace {

QString decoded(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// "mês", "Competência": letters and no digit, so that a month written
// otherwise ("jan/2024") is not taken for a header and skipped.
bool isHeading(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); })
        && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

Month nextMonth(Month month) { return Month::of(QDate(month.year(), month.month(), 1).addMonths(1)); }

MonthlyCsv MonthlyCsv::read(const QString &path, qsizetype minCells, qsizetype maxCells)
{
    const auto file = openHostFile(path);
    const QByteArray bytes = file->readAll();
    if (file->error() != QFileDevice::NoError)
        throw ReportError(QStringLiteral("%1: não foi possível ler: %2").arg(path, file->errorString()));
    return parse(bytes, path, minCells, maxCells);
}

MonthlyCsv MonthlyCsv::parse(const QByteArray &bytes, const QString &name, qsizetype minCells, qsizetype maxCells)
{
    MonthlyCsv csv;
    csv.m_name = name;
    const QStringList lines = decoded(bytes).split(QLatin1Char('\n'));
    std::map<Month, qsizetype> seen;
    bool first = true;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        Line parsed;
        parsed.number = n + 1;
        for (const QString &cell : line.split(QLatin1Char(';')))
            parsed.cells << cell.trimmed();
        const bool header = first && isHeading(parsed.cells.first());
        first = false;
        if (header)
            continue;
        if (parsed.cells.size() < minCells || parsed.cells.size() > maxCells)
            throw csv.error(parsed.number,
                            minCells == maxCells
                                ? QStringLiteral("esperadas %1 colunas, há %2.").arg(minCells).arg(parsed.cells.size())
                                : QStringLiteral("esperadas de %1 a %2 colunas, há %3.")
                                      .arg(minCells)
                                      .arg(maxCells)
                                      .arg(parsed.cells.size()));
        parsed.month = Month::fromText(parsed.cells.first());
        if (parsed.month.isEmpty())
            throw csv.error(parsed.number,
                            QStringLiteral("mês inválido \"%1\" (use MM/AAAA).").arg(parsed.cells.first()));
        const auto [at, inserted] = seen.emplace(parsed.month, parsed.number);
        if (!inserted)
            throw csv.error(
                parsed.number,
                QStringLiteral("mês %1 repetido (já na linha %2).").arg(parsed.month.text()).arg(at->second));
        csv.m_lines.push_back(std::move(parsed));
    }
    return csv;
}

ReportError MonthlyCsv::error(qsizetype line, const QString &why) const
{
    return ReportError(QStringLiteral("%1, linha %2: %3").arg(m_name).arg(line).arg(why));
}

void requireEveryMonth(const QString &name, Month from, Month to, const std::function<bool(Month)> &has)
{
    QStringList missing;
    for (Month month = from; month <= to; month = nextMonth(month))
        if (!has(month))
            missing << month.text();
    if (missing.isEmpty())
        return;
    constexpr qsizetype Shown = 12;
    const QString list = missing.size() > Shown ? QStringLiteral("%1 e mais %2")
                                                      .arg(missing.mid(0, Shown).join(QStringLiteral(", ")))
                                                      .arg(missing.size() - Shown)
                                                : missing.join(QStringLiteral(", "));
    throw ReportError(QStringLiteral("%1: falta%2 %3 (período de %4 a %5).")
                          .arg(name, missing.size() > 1 ? QStringLiteral("m os meses") : QStringLiteral(" o mês"), list,
                               from.text(), to.text()));
}
