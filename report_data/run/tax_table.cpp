#include "tax_table.h"

#include "host_database.h"
#include "host_schema.h"
#include "report_error.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString failure(const QSqlQuery &query)
{
    return QStringLiteral("Erro ao abrir a tabela de tributos dos produtos (%1).\n%2")
        .arg(QLatin1String(HostSchema::taxes().name), query.lastError().text());
}

} // namespace

TaxTable::TaxTable(HostDatabase &database) : m_database(database) {}

QString TaxTable::rowOrder() const
{
    // Rows in the table's own key order, so the first one read for a product
    // is its first in the COD_PROD index, whose ties keep that order. A table
    // without a key (on a server, where rows have no stable order of their
    // own) is taken by state.
    const QSqlDatabase db = m_database.connection();
    const HostSchema::TaxLookup &lookup = HostSchema::taxLookup();
    const QStringList keys = m_database.driver().primaryKeyColumns(db, QLatin1String(HostSchema::taxes().name));
    if (keys.isEmpty())
        return QStringLiteral("%1, %2").arg(QLatin1String(lookup.product), QLatin1String(lookup.state));
    QStringList order;
    for (const QString &key : keys)
        order << db.driver()->escapeIdentifier(key, QSqlDriver::FieldName);
    return order.join(QStringLiteral(", "));
}

void TaxTable::open()
{
    // Every column the table is known to have; a missing one fails here, at start-up.
    QSqlQuery query(m_database.connection());
    const HostSchema::Table &taxes = HostSchema::taxes();
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0")
                        .arg(taxes.columnNames().join(QStringLiteral(", ")), QLatin1String(taxes.name))))
        throw ReportError(failure(query));
}

void TaxTable::load()
{
    m_first.clear();
    QSqlQuery query(m_database.connection());
    query.setForwardOnly(true);
    const HostSchema::TaxLookup &lookup = HostSchema::taxLookup();
    if (!query.exec(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %4")
                        .arg(QLatin1String(lookup.product), QLatin1String(lookup.text),
                             QLatin1String(HostSchema::taxes().name), rowOrder())))
        throw ReportError(failure(query));
    while (query.next()) {
        const QString code = query.value(0).toString();
        if (!m_first.contains(code))
            m_first.insert(code, query.value(1).toString());
    }
    if (query.lastError().isValid())
        throw ReportError(failure(query));
}
