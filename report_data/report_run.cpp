#include "report_run.h"

#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "selection.h"
#include "working_table.h"

#include <cmath>

namespace {

const QString substitutionTax = QStringLiteral("Subst. Tributária");
constexpr int maxReads = 3;

} // namespace

ReportRun::ReportRun(HostDatabase &database, WorkingTable &table, ReportHeadings &headings)
    : m_database(database), m_query(database), m_taxes(database), m_table(table), m_headings(headings)
{
    m_taxes.open();
}

QString ReportRun::monthText(const QString &dateText)
{
    return dateText.mid(3, 7);
}

QString ReportRun::normalisedCfop(const QString &cfop)
{
    QString text = cfop;
    text.remove(QLatin1Char('.'));
    return text.left(4);
}

QString ReportRun::reportCfop(const QString &cfop, const QString &tributo)
{
    QString result = normalisedCfop(cfop);
    if (tributo == substitutionTax) {
        if (result.startsWith(QLatin1Char('5')))
            result = QStringLiteral("5403");
        if (result.startsWith(QLatin1Char('6')))
            result = QStringLiteral("6405");
    }
    return result;
}

ReportRun::Outcome ReportRun::execute(const Selection &selection, ProgressSink &sink)
{
    using Q = SourceQuery;
    using W = WorkingTable;

    m_query.close();
    // Another program may change the database while it is read; a read that
    // saw such a change is thrown away and done again on a fresh connection.
    for (int attempt = 1;; ++attempt) {
        m_database.reconnectIfLost();
        m_query.setStatement(selection.movementIndex() == 0 ? Q::salesStatement() : Q::purchasesStatement());
        m_query.bindDate(QStringLiteral("data1"), selection.startDate());
        m_query.bindDate(QStringLiteral("data2"), selection.endDate());
        try {
            if (!m_query.open(&sink))
                return Outcome::Stopped;
            m_taxes.load();
        } catch (const ReportError &) {
            if (attempt >= maxReads || !m_database.snapshotStale())
                throw;
            continue;
        }
        if (!m_database.snapshotStale())
            break;
        if (attempt >= maxReads)
            throw ReportError(QStringLiteral("O banco de dados foi alterado por outro programa durante a leitura, "
                                             "%1 vezes seguidas. Tente de novo.")
                                      .arg(maxReads));
    }

    m_table.clear();
    sink.setMaximum(m_query.recordCount());
    sink.setPosition(0);

    static constexpr struct { Q::Column source; W::Field field; } summed[] = {
        {Q::QUANTIDADE, W::QUANTIDADE}, {Q::TOTAL, W::TOTAL}, {Q::BASE_ICMS, W::BASE_ICMS},
        {Q::VALOR_ICMS, W::VALOR_ICMS}, {Q::VALOR_PIS, W::VALOR_PIS}, {Q::VALOR_COFINS, W::VALOR_COFINS},
    };
    static constexpr struct { Q::Column source; W::Field field; } copied[] = {
        {Q::QUANTIDADE, W::QUANTIDADE}, {Q::TOTAL, W::TOTAL}, {Q::ALIQ_ICMS, W::ALIQ_ICMS},
        {Q::BASE_ICMS, W::BASE_ICMS}, {Q::VALOR_ICMS, W::VALOR_ICMS}, {Q::ALIQ_PIS, W::ALIQ_PIS},
        {Q::VALOR_PIS, W::VALOR_PIS}, {Q::ALIQ_COFINS, W::ALIQ_COFINS}, {Q::VALOR_COFINS, W::VALOR_COFINS},
    };

    for (m_query.first(); !m_query.eof();) {
        const QString month = monthText(m_query.text(Q::DT_EMISS));
        const QString code = m_query.text(Q::CODIGO);
        const QString cfop = reportCfop(m_query.text(Q::CFOP), m_taxes.tributo(code));

        const int found = m_table.find(month, code, cfop);
        if (found >= 0) {
            for (const auto &s : summed)
                m_table.addNumber(found, s.field, m_query.number(s.source));
        } else {
            const int row = m_table.append();
            m_table.setText(row, W::MES, month);
            m_table.setText(row, W::CODIGO, code);
            m_table.setText(row, W::DESCRICAO, m_query.text(Q::NOME));
            for (const auto &c : copied)
                m_table.setNumber(row, c.field, m_query.number(c.source));
            m_table.setText(row, W::CFOP, cfop);
            m_table.setText(row, W::NCM, m_query.text(Q::NCM));
        }

        m_query.next();
        sink.advance();
        sink.processEvents();
        if (sink.stopRequested())
            return Outcome::Stopped;
    }

    // Amounts that each fit may still add up past the largest double.
    for (int row = 0; row < m_table.rowCount(); ++row) {
        for (const auto &s : summed) {
            const double value = m_table.number(row, s.field);
            if (!std::isfinite(value))
                throw ReportError(QStringLiteral("O valor de %1 do produto \"%2\" no mês %3 não é um número finito "
                                                 "(%4): a soma passou do maior valor que o relatório pode guardar.")
                                          .arg(W::fieldName(s.field), m_table.text(row, W::CODIGO),
                                               m_table.text(row, W::MES), QString::number(value)));
        }
    }

    m_headings.movement = selection.movementIndex() == 0 ? QStringLiteral("Movimento: Vendas")
                                                         : QStringLiteral("Movimento: Compras");
    m_headings.period = QStringLiteral("Período: ") + selection.startText() + QStringLiteral(" até ")
            + selection.endText();
    return Outcome::Completed;
}
