#include "postgresql_cursor.h"

#include "report_error.h"
#include "socket_wait.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <charconv>
#include <vector>

PGconn *libpqHandle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt names the type by libpq's struct tag.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

namespace {

class LibpqCursor final : public ResultCursor
{
public:
    LibpqCursor(PGconn *conn, const QString &sql, const QueryParameters &parameters, StopCheck stop)
        : m_conn(conn), m_stop(std::move(stop))
    {
        // Whatever an earlier statement left unread on the connection.
        while (PGresult *left = PQgetResult(m_conn))
            PQclear(left);

        QString text = sql;
        std::vector<QByteArray> values;
        for (const auto &p : parameters) {
            values.push_back(p.second.typeId() == QMetaType::QDate ? p.second.toDate().toString(Qt::ISODate).toUtf8()
                                                                   : p.second.toString().toUtf8());
            text.replace(QRegularExpression(QRegularExpression::escape(p.first) + QStringLiteral("\\b")),
                         QStringLiteral("$%1").arg(values.size()));
        }
        std::vector<const char *> pointers;
        pointers.reserve(values.size());
        for (const QByteArray &v : values)
            pointers.push_back(v.constData());

        if (!PQsendQueryParams(m_conn, text.toUtf8().constData(), int(pointers.size()), nullptr, pointers.data(),
                               nullptr, nullptr, 0))
            fail(QString::fromUtf8(PQerrorMessage(m_conn)));
        if (!PQsetSingleRowMode(m_conn)) {
            // The statement was sent: it must not stay running on the connection.
            const QString message = QString::fromUtf8(PQerrorMessage(m_conn));
            abandon();
            fail(message);
        }
        m_pending = true;
        try {
            fetch(); // the first row, or the empty result: either names the columns
        } catch (...) {
            // No destructor runs for a cursor that was never made.
            PQclear(m_result);
            if (m_pending)
                abandon();
            throw;
        }
        for (int c = 0; c < PQnfields(m_result); ++c)
            m_names << QString::fromUtf8(PQfname(m_result, c));
    }

    ~LibpqCursor() override
    {
        PQclear(m_result);
        if (m_pending) // left before the last row (a stop)
            abandon();
    }

    int columnIndex(const QString &name) const override { return indexOfColumn(m_names, name); }

    bool next() override
    {
        if (m_first) {
            m_first = false;
        } else if (m_pending) {
            fetch();
        } else {
            return false;
        }
        return PQresultStatus(m_result) == PGRES_SINGLE_TUPLE;
    }

    bool isNull(int column) const override { return PQgetisnull(m_result, 0, column); }

    double number(int column) const override
    {
        // Not strtod: the program runs under Brazilian settings, whose decimal point is a comma.
        const char *value = PQgetvalue(m_result, 0, column);
        double result = 0;
        std::from_chars(value, value + PQgetlength(m_result, 0, column), result);
        return result;
    }

    std::int32_t text(int column, TextPool &pool) const override
    {
        return pool.internUtf8(PQgetvalue(m_result, 0, column), PQgetlength(m_result, 0, column));
    }

private:
    // Waits for the next result with events, then takes it.
    void fetch()
    {
        PQclear(m_result);
        m_result = nullptr;
        while (PQisBusy(m_conn)) {
            if (m_stop && !m_cancelled && m_stop()) {
                cancel();
                m_cancelled = true;
            }
            waitForSocket(PQsocket(m_conn), false, 20);
            if (!PQconsumeInput(m_conn))
                fail(QString::fromUtf8(PQerrorMessage(m_conn)));
        }
        m_result = PQgetResult(m_conn);
        const ExecStatusType status = m_result ? PQresultStatus(m_result) : PGRES_FATAL_ERROR;
        if (status == PGRES_SINGLE_TUPLE)
            return;
        const QString message =
            m_result ? QString::fromUtf8(PQresultErrorMessage(m_result)) : QString::fromUtf8(PQerrorMessage(m_conn));
        if (status != PGRES_TUPLES_OK) {
            PQclear(m_result);
            m_result = nullptr;
        }
        // The statement is over: take what is left, so the connection is free again.
        while (PGresult *left = PQgetResult(m_conn))
            PQclear(left);
        m_pending = false;
        if (status != PGRES_TUPLES_OK)
            fail(message);
    }

    // The server need not send the rest: cancels the statement and takes
    // what it still sends, so the connection is free again.
    void abandon()
    {
        cancel();
        while (PGresult *left = PQgetResult(m_conn))
            PQclear(left);
        m_pending = false;
    }

    void cancel()
    {
        if (PGcancel *request = PQgetCancel(m_conn)) {
            char error[256];
            PQcancel(request, error, sizeof error);
            PQfreeCancel(request);
        }
    }

    [[noreturn]] void fail(const QString &message) const
    {
        throw ReportError(QStringLiteral("Erro na consulta ao banco de dados.\n%1").arg(message.trimmed()));
    }

    PGconn *m_conn;
    StopCheck m_stop;
    PGresult *m_result = nullptr;
    QStringList m_names;
    bool m_pending = false; // rows may still come
    bool m_first = true;    // the row fetched to learn the columns is not read yet
    bool m_cancelled = false;
};

} // namespace

std::unique_ptr<ResultCursor> executeWithLibpq(PGconn *conn, const QString &sql, const QueryParameters &parameters,
                                               StopCheck stop)
{
    return std::make_unique<LibpqCursor>(conn, sql, parameters, std::move(stop));
}
