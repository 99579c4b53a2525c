#pragma once

#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;

// Cuts a period into consecutive ranges for a statement that groups by day,
// so the ranges can run side by side and their rows be merged by NOME.
class PeriodSplit
{
public:
    // The values bound to data1 and data2 for one range.
    struct Range {
        QVariant from;
        QVariant to;
    };

    // `table`.`dateColumn` is the column the statement's period applies to.
    PeriodSplit(sqlite3 *db, const QString &table, const QString &dateColumn);

    // Up to `parts` ranges that together take exactly the rows the whole
    // period takes, cut so each holds about as many documents. Fewer than two
    // when one statement is the better choice: a short period (fewer than
    // `minimumDocuments`), or anything that would make the merge by NOME unsure.
    // Throws ReportError when the database cannot be read.
    QList<Range> ranges(const QVariant &from, const QVariant &to, int parts, int minimumDocuments) const;

private:
    bool mergeIsSure() const;
    bool collationIsBinary(const char *table, const char *column) const;

    sqlite3 *m_db;
    QString m_table;
    QString m_dateColumn;
};
