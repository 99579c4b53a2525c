#pragma once

#include "read_warnings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Texts that repeat on every row (products, names, dates) kept once each.
class TextPool
{
public:
    std::int32_t intern(const QString &text);
    std::int32_t internUtf8(const char *data, qsizetype size);
    const QString &at(std::int32_t index) const { return m_texts[size_t(index)]; }
    std::int32_t size() const { return std::int32_t(m_texts.size()); }
    void clear();

private:
    std::vector<QString> m_texts;
    QHash<QString, std::int32_t> m_byText;
    QHash<QByteArray, std::int32_t> m_byUtf8;
};

// The rows of an executed statement, read forward once.
class ResultCursor
{
public:
    virtual ~ResultCursor() = default;
    // Position of a result column, names compared without regard to case; -1 if absent.
    virtual int columnIndex(const QString &name) const = 0;
    // Moves to the next row; false past the last. Throws ReportError.
    virtual bool next() = 0;
    virtual bool isNull(int column) const = 0;
    virtual double number(int column) const = 0; // 0 for null
    // Whether the value came as text or bytes: SQLite lets a number column
    // hold any text, which number() would read only up to its first fault.
    virtual bool isText(int column) const
    {
        Q_UNUSED(column);
        return false;
    }
    // Values the engine met and could not read while it computed the rows
    // (a text in a summed column), handed over once the rows are read.
    virtual void takeEngineWarnings(ReadWarnings &into) { Q_UNUSED(into); }
    // The column's text (empty for null) as a pooled index; a date value as ISO text.
    virtual std::int32_t text(int column, TextPool &pool) const = 0;
};

using QueryParameters = QList<QPair<QString, QVariant>>; // ":name" -> value

// Asked now and then while a statement runs (the window keeps its events
// meanwhile); true stops the statement. May be empty: nothing is asked.
using StopCheck = std::function<bool()>;

// Position of `name` in a result's column names, without regard to case; -1 if absent.
int indexOfColumn(const QStringList &names, const QString &name);

// Runs a prepared query with its values bound: query.exec() unless a
// driver runs it its own way (to stop it). Returns what exec() would.
using QtExecution = std::function<bool(QSqlQuery &query)>;

// A cursor over Qt's own query, for any engine Qt has a driver for.
std::unique_ptr<ResultCursor> executeWithQt(const QSqlDatabase &db, const QString &sql,
                                            const QueryParameters &parameters, const QtExecution &execution = {});
