#pragma once

#include "month.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <vector>

// The in-memory table of one report: one row per month, product code and CFOP,
// in the order in which the keys first occurred.
class WorkingTable
{
public:
    // The columns by name, as the report's pages, sheets and files show them.
    enum Field {
        MES,
        CODIGO,
        DESCRICAO,
        QUANTIDADE,
        TOTAL,
        ALIQ_ICMS,
        BASE_ICMS,
        VALOR_ICMS,
        ALIQ_PIS,
        VALOR_PIS,
        ALIQ_COFINS,
        VALOR_COFINS,
        CFOP,
        NCM,
    };
    static constexpr int FieldCount = NCM + 1;

    static QString fieldName(Field field);
    static bool isText(Field field);
    static QString displayFormat(Field field); // empty: general form

    struct Row {
        Month mes;
        QString codigo;
        QString descricao;
        double quantidade = 0;
        double total = 0;
        double aliqIcms = 0;
        double baseIcms = 0;
        double valorIcms = 0;
        double aliqPis = 0;
        double valorPis = 0;
        double aliqCofins = 0;
        double valorCofins = 0;
        QString cfop;
        QString ncm;
    };

    void clear();
    int rowCount() const { return int(m_rows.size()); }
    const Row &row(int index) const { return m_rows[size_t(index)]; }
    // A row's values, to change; its key stays as it is.
    Row &row(int index) { return m_rows[size_t(index)]; }

    // The row with this key, texts cut to their field sizes first so they
    // are compared as they are stored. When no row has it yet a row holding
    // only the key is appended, and `appended` is set.
    Row &findOrAppend(Month mes, const QString &codigo, const QString &cfop, bool &appended);
    // Appends a whole row, texts cut to their field sizes; the earliest row
    // of a key stays the one findOrAppend() gives.
    void append(Row row);
    // Puts the rows in the given order: order[i] is the row that becomes row i.
    void reorder(const std::vector<int> &order);
    // A text as its field stores it.
    static QString fitted(Field field, const QString &text);

    QString text(int row, Field field) const;  // empty for a number field
    double number(int row, Field field) const; // 0 for a text field

    // The text the report prints for a field under the given regional settings.
    QString displayText(int row, Field field, const QLocale &locale = QLocale()) const;

private:
    struct Key {
        Month mes;
        QString codigo, cfop;
        friend bool operator==(const Key &, const Key &) = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.mes, key.codigo, key.cfop);
    }

    std::vector<Row> m_rows;
    QHash<Key, int> m_index; // key -> its earliest row
};
