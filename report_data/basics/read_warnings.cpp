#include "read_warnings.h"

#include <QLocale>

#include <cmath>

std::optional<double> numberFromText(const QByteArray &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void ReadWarnings::add(const QString &table, const QString &column, const QString &text)
{
    ++m_count;
    if (m_examples.size() < examplesKept)
        m_examples.append({table, column, text});
}

void ReadWarnings::merge(const ReadWarnings &other)
{
    m_count += other.m_count;
    for (const Value &v : other.m_examples) {
        if (m_examples.size() >= examplesKept)
            break;
        m_examples.append(v);
    }
}

void ReadWarnings::place(const QString &table, const QString &column)
{
    for (Value &v : m_examples) {
        if (v.table.isEmpty()) {
            v.table = table;
            v.column = column;
        }
    }
}

void ReadWarnings::clear()
{
    m_count = 0;
    m_examples.clear();
}

QString ReadWarnings::message() const
{
    if (isEmpty())
        return {};
    QString text = m_count == 1
        ? QStringLiteral("Atenção: 1 valor do banco de dados não pôde ser lido e foi tomado como vazio "
                         "(data sem mês, número como 0):")
        : QStringLiteral("Atenção: %1 valores do banco de dados não puderam ser lidos e foram tomados como "
                         "vazios (datas sem mês, números como 0):")
              .arg(QLocale().toString(m_count));
    for (const Value &v : m_examples)
        text += QStringLiteral("\n  tabela %1, coluna %2: \"%3\"").arg(v.table, v.column, v.text);
    if (m_count > m_examples.size())
        text += QStringLiteral("\n  … e mais %1.").arg(QLocale().toString(m_count - m_examples.size()));
    return text;
}
