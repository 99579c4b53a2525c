#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A number written as text the way SQL writes numbers ("12.5", "-3", "1e3"),
// blanks around it allowed; nullopt for anything else ("12,50", "abc", "inf").
std::optional<double> numberFromText(const QByteArray &text);

// Source values a run could not read (a date text that is no date, a number
// written as "12,50"): each was taken as null, and the user is told. One per
// reader, so readers working side by side merge theirs afterwards.
class ReadWarnings
{
public:
    struct Value {
        QString table;
        QString column;
        QString text;
    };
    static constexpr int examplesKept = 5;

    void add(const QString &table, const QString &column, const QString &text);
    void merge(const ReadWarnings &other);
    // Names where the values noted without a place came from.
    void place(const QString &table, const QString &column);
    void clear();

    bool isEmpty() const { return m_count == 0; }
    qint64 count() const { return m_count; }
    const QList<Value> &examples() const { return m_examples; } // the first few, in reading order
    // The warning shown to the user; empty when there is nothing to say.
    QString message() const;

private:
    qint64 m_count = 0;
    QList<Value> m_examples;
};
