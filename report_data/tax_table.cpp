#include "tax_table.h"

#include "host_database.h"
#include "report_error.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString failure(const QSqlQuery &query)
{
    return QStringLiteral("Erro ao abrir a tabela de tributos dos produtos (APRDTRIB).\n%1")
            .arg(query.lastError().text());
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
    const QStringList keys = m_database.driver().primaryKeyColumns(db, QStringLiteral("APRDTRIB"));
    if (keys.isEmpty())
        return QStringLiteral("COD_PROD, UF");
    QStringList order;
    for (const QString &key : keys)
        order << db.driver()->escapeIdentifier(key, QSqlDriver::FieldName);
    return order.join(QStringLiteral(", "));
}

void TaxTable::open()
{
    // Every column the table is known to have; a missing one fails here, at start-up.
    QSqlQuery query(m_database.connection());
    if (!query.exec(QStringLiteral("SELECT COD_PROD, UF, PERC_ICM, PERC_ICM1, REDU_ICM, COD_STRIB, CLASS_IPI,"
                                   " PERC_IPI, CLAS_FISC, OBSERVAC, TRIBUTO FROM APRDTRIB WHERE 1 = 0")))
        throw ReportError(failure(query));
}

void TaxTable::load()
{
    m_first.clear();
    QSqlQuery query(m_database.connection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT COD_PROD, TRIBUTO FROM APRDTRIB ORDER BY %1").arg(rowOrder())))
        throw ReportError(failure(query));
    while (query.next()) {
        const QString code = query.value(0).toString();
        if (!m_first.contains(code))
            m_first.insert(code, query.value(1).toString());
    }
    if (query.lastError().isValid())
        throw ReportError(failure(query));
}
