#include "working_table.h"

#include "display_format.h"

namespace {

// Each field: its name, where a row keeps it, its size in characters (text
// fields) or its display format (float fields).
struct FieldInfo {
    const char *name;
    QString WorkingTable::Row::*text;
    double WorkingTable::Row::*number;
    int size;
    const char *format;
};

using R = WorkingTable::Row;
const FieldInfo fields[WorkingTable::FieldCount] = {
    {"MES", nullptr, nullptr, 7, ""}, // a Month, shown as its text
    {"CODIGO", &R::codigo, nullptr, 20, ""},
    {"DESCRICAO", &R::descricao, nullptr, 40, ""},
    {"QUANTIDADE", nullptr, &R::quantidade, 0, "###,##0.000"},
    {"TOTAL", nullptr, &R::total, 0, "###,##0.00"},
    {"ALIQ_ICMS", nullptr, &R::aliqIcms, 0, ""},
    {"BASE_ICMS", nullptr, &R::baseIcms, 0, "###,##0.00"},
    {"VALOR_ICMS", nullptr, &R::valorIcms, 0, "###,##0.00"},
    {"ALIQ_PIS", nullptr, &R::aliqPis, 0, ""},
    {"VALOR_PIS", nullptr, &R::valorPis, 0, "###,##0.00"},
    {"ALIQ_COFINS", nullptr, &R::aliqCofins, 0, ""},
    {"VALOR_COFINS", nullptr, &R::valorCofins, 0, "###,##0.00"},
    {"CFOP", &R::cfop, nullptr, 10, ""},
    {"NCM", &R::ncm, nullptr, 20, ""},
};

} // namespace

QString WorkingTable::fieldName(Field field) { return QString::fromLatin1(fields[field].name); }
bool WorkingTable::isText(Field field) { return field == MES || fields[field].text != nullptr; }
QString WorkingTable::displayFormat(Field field) { return QString::fromLatin1(fields[field].format); }

QString WorkingTable::fitted(Field field, const QString &text)
{
    return text.size() > fields[field].size ? text.left(fields[field].size) : text;
}

void WorkingTable::clear()
{
    m_rows.clear();
    m_index.clear();
}

WorkingTable::Row &WorkingTable::findOrAppend(Month mes, const QString &codigo, const QString &cfop, bool &appended)
{
    Key key{mes, fitted(CODIGO, codigo), fitted(CFOP, cfop)};
    const auto it = m_index.constFind(key);
    appended = it == m_index.constEnd();
    if (!appended)
        return m_rows[size_t(it.value())];
    m_index.insert(key, int(m_rows.size()));
    Row &row = m_rows.emplace_back();
    row.mes = key.mes;
    row.codigo = std::move(key.codigo);
    row.cfop = std::move(key.cfop);
    return row;
}

void WorkingTable::append(Row row)
{
    for (int f = 0; f < FieldCount; ++f) {
        if (fields[f].text)
            row.*fields[f].text = fitted(Field(f), row.*fields[f].text);
    }
    const Key key{row.mes, row.codigo, row.cfop};
    if (!m_index.contains(key)) // an earlier row of the key keeps its entry
        m_index.insert(key, int(m_rows.size()));
    m_rows.push_back(std::move(row));
}

void WorkingTable::reorder(const std::vector<int> &order)
{
    std::vector<Row> rows;
    rows.reserve(order.size());
    for (const int from : order)
        rows.push_back(std::move(m_rows[size_t(from)]));
    m_rows = std::move(rows);
    m_index.clear();
    for (int i = 0; i < rowCount(); ++i) {
        const Key key{m_rows[size_t(i)].mes, m_rows[size_t(i)].codigo, m_rows[size_t(i)].cfop};
        if (!m_index.contains(key)) // the earliest row of a repeated key keeps it
            m_index.insert(key, i);
    }
}

QString WorkingTable::text(int row, Field field) const
{
    if (field == MES)
        return m_rows[size_t(row)].mes.text();
    const auto member = fields[field].text;
    return member ? m_rows[size_t(row)].*member : QString();
}

double WorkingTable::number(int row, Field field) const
{
    const auto member = fields[field].number;
    return member ? m_rows[size_t(row)].*member : 0.0;
}

QString WorkingTable::displayText(int row, Field field, const QLocale &locale) const
{
    if (isText(field))
        return text(row, field);
    const double value = number(row, field);
    const char *format = fields[field].format;
    return *format ? DisplayFormat::formatFloat(value, QString::fromLatin1(format), locale)
                   : DisplayFormat::generalFloat(value, locale);
}
