#pragma once

#include "month.h"
#include "report_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A file the user gives with one line per month, ';'-separated: the month
// (MM/AAAA) first, then the values. UTF-8 (a byte-order mark is skipped), or
// ISO-8859-1 when the bytes are not valid UTF-8 (what a spreadsheet saves under
// Windows); blank lines and lines starting with '#' are skipped, and the first
// line is a header when its first cell holds letters and no digit. Each failure is a
// ReportError naming the file as the user gave it and the line.
class MonthlyCsv
{
public:
    struct Line {
        Month month;
        QStringList cells; // trimmed, the month's included
        qsizetype number = 0;
    };

    // Opens only a regular file, without blocking on a FIFO or a device.
    static MonthlyCsv read(const QString &path, qsizetype minCells, qsizetype maxCells);
    // `name` is what the messages call the file.
    static MonthlyCsv parse(const QByteArray &bytes, const QString &name, qsizetype minCells, qsizetype maxCells);

    const QString &name() const { return m_name; }
    const std::vector<Line> &lines() const { return m_lines; }
    // "das.csv, linha 3: why"
    ReportError error(qsizetype line, const QString &why) const;

private:
    QString m_name;
    std::vector<Line> m_lines;
};

// The month after `month`.
Month nextMonth(Month month);

// Throws a ReportError naming the file and the months from..to (inclusive)
// that `has` is false for: "das.csv: faltam os meses 03/2024, 04/2024 (...)".
void requireEveryMonth(const QString &name, Month from, Month to, const std::function<bool(Month)> &has);
