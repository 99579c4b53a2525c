#pragma once

#include <QDate>
#include <QString>

#include <compare>
#include <limits>

// A calendar month, the report's MES: carried as a value so that grouping and
// order never depend on how the system writes dates. The empty month (a row
// without a date) comes before every other.
class Month
{
public:
    Month() = default; // the empty month
    static Month of(const QDate &date) { return date.isValid() ? Month(date.year() * 12 + date.month() - 1) : Month(); }
    // "03/2011"; the empty month for a text that is not one.
    static Month fromText(const QString &mmYyyy);

    bool isEmpty() const { return m_key == Empty; }
    // Counts months in calendar order; below every real month when empty.
    int key() const { return m_key; }
    int year() const;
    int month() const; // 1..12
    // "mm/yyyy", whatever the regional settings; empty for the empty month.
    QString text() const;

    friend auto operator<=>(const Month &, const Month &) = default;

private:
    static constexpr int Empty = std::numeric_limits<int>::min();
    explicit Month(int key) : m_key(key) {}
    int m_key = Empty;
};

inline size_t qHash(const Month &month, size_t seed = 0) noexcept { return ::qHash(month.key(), seed); }
