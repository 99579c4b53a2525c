#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The in-memory table of one report: one row per month, product code and CFOP,
// in the order in which the keys first occurred.
class WorkingTable
{
public:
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
    static int fieldSize(Field field);          // characters; 0 for floats
    static QString displayFormat(Field field);  // empty: general form

    struct Row {
        std::array<QString, FieldCount> texts;   // used by the text fields
        std::array<double, FieldCount> numbers{}; // used by the float fields
        std::uint32_t nullMask = ~0u;             // a bit per field, set while null
    };

    void clear();
    int rowCount() const { return int(m_rows.size()); }
    const Row &row(int index) const { return m_rows[size_t(index)]; }

    // Index of the row with this key, or -1. Texts are cut to their field
    // sizes first, so they are compared as they would be stored.
    int find(const QString &mes, const QString &codigo, const QString &cfop) const;

    // Appends an empty (all-null) row and returns its index.
    int append();

    void setText(int row, Field field, const QString &value);
    void setNumber(int row, Field field, double value);
    void addNumber(int row, Field field, double value);

    QString text(int row, Field field) const;   // stored text; empty for null
    double number(int row, Field field) const;  // stored value; 0 for null
    bool isNull(int row, Field field) const;

    // The text the report prints for a field under the given regional settings.
    QString displayText(int row, Field field, const QLocale &locale = QLocale()) const;

private:
    struct Key {
        QString mes, codigo, cfop;
        friend bool operator==(const Key &, const Key &) = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.mes, key.codigo, key.cfop);
    }
    Key keyOf(const Row &row) const;

    std::vector<Row> m_rows;
    QHash<Key, int> m_index; // key -> row, kept in step with the key fields
};
