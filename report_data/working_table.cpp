/*
 * Keeps the report's rows in a vector and finds them through a hash from month, product code and
 * CFOP to a row index. A caller looks a key up with find(), calls append() when it gets -1, and
 * then fills the new row through the setters. A new row is all null, and each setter clears its
 * field's null bit. Key fields must be changed through setText(), which updates the hash as well.
 * displayText() turns stored values into the text that is printed.
 */
#include "working_table.h"

#include "display_format.h"

namespace {

// The size has two uses: the length at which a text is cut, and, when above 0, the mark of a text
// field.
struct FieldInfo {
    const char *name;
    int size;            // characters, 0 for float fields
    const char *format;  // display (and edit) format of float fields
};

// Indexed by the Field enum, so the entries must stay in its order: CFOP is 12 and must be the
// thirteenth entry.
constexpr FieldInfo fields[WorkingTable::FieldCount] = {
    {"MES", 7, ""},
    {"CODIGO", 20, ""},
    {"DESCRICAO", 40, ""},
    {"QUANTIDADE", 0, "###,##0.000"},
    {"TOTAL", 0, "###,##0.00"},
    {"ALIQ_ICMS", 0, ""},
    {"BASE_ICMS", 0, "###,##0.00"},
    {"VALOR_ICMS", 0, "###,##0.00"},
    {"ALIQ_PIS", 0, ""},
    {"VALOR_PIS", 0, "###,##0.00"},
    {"ALIQ_COFINS", 0, ""},
    {"VALOR_COFINS", 0, "###,##0.00"},
    {"CFOP", 10, ""},
    {"NCM", 20, ""},
};

// Must name the same fields as keyOf(); a key field left out here would change without its index
// entry following.
bool isKeyField(WorkingTable::Field field)
{
    return field == WorkingTable::MES || field == WorkingTable::CODIGO || field == WorkingTable::CFOP;
}

} // namespace

QString WorkingTable::fieldName(Field field) { return QString::fromLatin1(fields[field].name); }
bool WorkingTable::isText(Field field) { return fields[field].size > 0; }
int WorkingTable::fieldSize(Field field) { return fields[field].size; }
QString WorkingTable::displayFormat(Field field) { return QString::fromLatin1(fields[field].format); }

void WorkingTable::clear()
{
    m_rows.clear();
    m_index.clear();
}

WorkingTable::Key WorkingTable::keyOf(const Row &row) const
{
    return {row.texts[MES], row.texts[CODIGO], row.texts[CFOP]};
}

int WorkingTable::find(const QString &mes, const QString &codigo, const QString &cfop) const
{
    // Cut exactly as setText() cuts, or a long value would never match its stored row. Codes that
    // differ only after their 20th character therefore share a key.
    const Key key{mes.left(fields[MES].size), codigo.left(fields[CODIGO].size),
                  cfop.left(fields[CFOP].size)};
    return m_index.value(key, -1);
}

int WorkingTable::append()
{
    m_rows.emplace_back();
    const int index = int(m_rows.size()) - 1;
    // An all-null key is a key too; the earliest row with a key keeps the entry.
    const Key key = keyOf(m_rows.back());
    if (!m_index.contains(key))
        m_index.insert(key, index);
    return index;
}

// For text fields only: a number field has size 0, so its text would be cut to nothing.
void WorkingTable::setText(int row, Field field, const QString &value)
{
    Row &r = m_rows[size_t(row)];
    const QString stored = value.left(fields[field].size);
    if (!isKeyField(field)) {
        r.texts[field] = stored;
        r.nullMask &= ~(1u << field);
        return;
    }
    // Keep the index in step: drop the old key if it pointed here, add the new one.
    const Key before = keyOf(r);
    auto it = m_index.find(before);
    // While a new row is being filled it passes through partial keys, such as month and code with
    // no CFOP yet, which may be the full key of an earlier row. That entry points to the earlier
    // row and must survive.
    if (it != m_index.end() && it.value() == row)
        m_index.erase(it);
    r.texts[field] = stored;
    r.nullMask &= ~(1u << field);
    const Key after = keyOf(r);
    if (!m_index.contains(after))
        m_index.insert(after, row);
}

void WorkingTable::setNumber(int row, Field field, double value)
{
    Row &r = m_rows[size_t(row)];
    r.numbers[field] = value;
    r.nullMask &= ~(1u << field);
}

// A null field counts as 0, so adding 12.5 to it gives 12.5. Adding 0 also ends the null state,
// and the field then prints a number instead of a blank.
void WorkingTable::addNumber(int row, Field field, double value)
{
    setNumber(row, field, number(row, field) + value);
}

QString WorkingTable::text(int row, Field field) const
{
    return m_rows[size_t(row)].texts[field];
}

double WorkingTable::number(int row, Field field) const
{
    const Row &r = m_rows[size_t(row)];
    return (r.nullMask & (1u << field)) ? 0.0 : r.numbers[field];
}

bool WorkingTable::isNull(int row, Field field) const
{
    return m_rows[size_t(row)].nullMask & (1u << field);
}

QString WorkingTable::displayText(int row, Field field, const QLocale &locale) const
{
    if (isText(field))
        return text(row, field);
    // A null number prints as blank, which keeps it apart from a stored zero.
    if (isNull(row, field))
        return QString();
    const double value = number(row, field);
    const char *format = fields[field].format;
    return *format ? DisplayFormat::formatFloat(value, QString::fromLatin1(format), locale)
                   : DisplayFormat::generalFloat(value, locale);
}
