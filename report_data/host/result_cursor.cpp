/*
 * Runs statements through Qt's SQL classes and steps through their rows, storing each distinct
 * text once under an index. The cursor is executed before it is handed out, standing ahead of the
 * first row, so next must succeed before values are read. Failures to prepare, execute or step
 * become a ReportError carrying the driver's text.
 */
#include "result_cursor.h"

#include "report_error.h"

#include <QDate>
#include <QSqlError>
#include <QSqlRecord>

std::int32_t TextPool::intern(const QString &text)
{
    auto it = m_byText.constFind(text);
    if (it != m_byText.constEnd())
        return it.value();
    // The position the text is about to take: the first distinct text gets 0, the next 1.
    const auto index = std::int32_t(m_texts.size());
    m_texts.push_back(text);
    m_byText.insert(text, index);
    return index;
}

std::int32_t TextPool::internUtf8(const char *data, qsizetype size)
{
    // Look up without copying; most texts are already pooled.
    const QByteArray key = QByteArray::fromRawData(data, size);
    auto it = m_byUtf8.constFind(key);
    if (it != m_byUtf8.constEnd())
        return it.value();
    // Going through intern gives a text the same index whether it arrives as UTF-8 or as a
    // QString.
    const std::int32_t index = intern(QString::fromUtf8(data, size));
    // Stored under a deep copy, because the lookup key only borrows the caller's buffer.
    m_byUtf8.insert(QByteArray(data, size), index);
    return index;
}

// The maps hold positions in the vector, so all three are emptied together; indices handed out
// earlier become invalid.
void TextPool::clear()
{
    m_texts.clear();
    m_byText.clear();
    m_byUtf8.clear();
}

int indexOfColumn(const QStringList &names, const QString &name)
{
    for (int c = 0; c < names.size(); ++c) {
        if (names[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

namespace {

class QtCursor final : public ResultCursor
{
public:
    explicit QtCursor(const QSqlDatabase &db) : m_query(db) { m_query.setForwardOnly(true); }

    void run(const QString &sql, const QueryParameters &parameters, const QtExecution &execution)
    {
        if (!m_query.prepare(sql))
            throw ReportError(failure());
        for (const auto &p : parameters)
            m_query.bindValue(p.first, p.second);
        if (!(execution ? execution(m_query) : m_query.exec()))
            throw ReportError(failure());
        // Kept once after execution, so columns can be looked up before the first row is read.
        m_record = m_query.record();
    }

    int columnIndex(const QString &name) const override { return m_record.indexOf(name); }

    bool next() override
    {
        if (m_query.next())
            return true;
        // Qt's next returns false both at the end and on an error; without this test a broken read
        // would pass for a complete one.
        if (m_query.lastError().isValid())
            throw ReportError(failure());
        return false;
    }

    bool isNull(int column) const override { return m_query.isNull(column); }
    double number(int column) const override { return m_query.value(column).toDouble(); }
    bool isText(int column) const override
    {
        const int type = m_query.value(column).typeId();
        return type == QMetaType::QString || type == QMetaType::QByteArray;
    }

    std::int32_t text(int column, TextPool &pool) const override
    {
        const QVariant value = m_query.value(column);
        if (value.typeId() == QMetaType::QDate)
            return pool.intern(value.toDate().toString(Qt::ISODate));
        return pool.intern(value.toString());
    }

private:
    QString failure() const
    {
        return QStringLiteral("Erro na consulta ao banco de dados.\n%1").arg(m_query.lastError().text());
    }

    QSqlQuery m_query;
    QSqlRecord m_record;
};

} // namespace

std::unique_ptr<ResultCursor> executeWithQt(const QSqlDatabase &db, const QString &sql,
                                            const QueryParameters &parameters, const QtExecution &execution)
{
    auto cursor = std::make_unique<QtCursor>(db);
    cursor->run(sql, parameters, execution);
    return cursor;
}
