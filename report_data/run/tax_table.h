#pragma once

#include <QHash>
#include <QString>

class HostDatabase;

// The product tax table (APRDTRIB): TRIBUTO of each product's first tax row.
// Read whole once per run, so a run sends one statement, not one per row.
class TaxTable
{
public:
    explicit TaxTable(HostDatabase &database);

    // Checks the table and its columns are there; throws ReportError.
    void open();
    // Reads each product's first tax row afresh.
    void load();
    // TRIBUTO of the product's first tax row, or the empty text.
    QString tributo(const QString &codigo) const { return m_first.value(codigo); }

private:
    // ORDER BY terms for the table's rows, built from its primary key.
    QString rowOrder() const;

    HostDatabase &m_database;
    QHash<QString, QString> m_first;
};
