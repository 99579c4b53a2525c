#include "report_run.h"

#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "selection.h"

#include <cmath>

namespace {

const QString substitutionTax = QStringLiteral("Subst. Tributária");
constexpr int maxReads = 3;

} // namespace

ReportRun::ReportRun(HostDatabase &database) : m_database(database), m_query(database), m_taxes(database)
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
    using W = WorkingTable;
    const Movement movement = selection.movement();

    m_query.close();
    // Another program may change the database while it is read; a read that
    // saw such a change is thrown away and done again on a fresh connection.
    for (int attempt = 1;; ++attempt) {
        m_database.reconnectIfLost();
        try {
            if (!m_query.open(movement, selection.startDate(), selection.endDate(), &sink))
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
    const int count = m_query.rowCount();
    sink.setMaximum(count);
    sink.setPosition(0);

    for (int i = 0; i < count; ++i) {
        const SourceRow source = m_query.row(i);
        const QString cfop = reportCfop(source.cfop, m_taxes.tributo(source.codigo));
        bool appended = false;
        W::Row &row = m_table.findOrAppend(monthText(source.date), source.codigo, cfop, appended);
        if (appended) {
            // A key's first source row gives its name, rates and NCM.
            row.descricao = W::fitted(W::DESCRICAO, source.nome);
            row.quantidade = source.quantidade;
            row.total = source.total;
            row.aliqIcms = source.aliqIcms;
            row.baseIcms = source.baseIcms;
            row.valorIcms = source.valorIcms;
            row.aliqPis = source.aliqPis;
            row.valorPis = source.valorPis;
            row.aliqCofins = source.aliqCofins;
            row.valorCofins = source.valorCofins;
            row.ncm = W::fitted(W::NCM, source.ncm);
        } else {
            row.quantidade += source.quantidade;
            row.total += source.total;
            row.baseIcms += source.baseIcms;
            row.valorIcms += source.valorIcms;
            row.valorPis += source.valorPis;
            row.valorCofins += source.valorCofins;
        }

        sink.advance();
        sink.processEvents();
        if (sink.stopRequested())
            return Outcome::Stopped;
    }

    // Amounts that each fit may still add up past the largest double.
    static constexpr W::Field summed[] = {W::QUANTIDADE, W::TOTAL,     W::BASE_ICMS,
                                          W::VALOR_ICMS, W::VALOR_PIS, W::VALOR_COFINS};
    for (int row = 0; row < m_table.rowCount(); ++row) {
        for (const W::Field field : summed) {
            const double value = m_table.number(row, field);
            if (!std::isfinite(value))
                throw ReportError(QStringLiteral("O valor de %1 do produto \"%2\" no mês %3 não é um número finito "
                                                 "(%4): a soma passou do maior valor que o relatório pode guardar.")
                                          .arg(W::fieldName(field), m_table.text(row, W::CODIGO),
                                               m_table.text(row, W::MES), QString::number(value)));
        }
    }

    m_headings.movement = movement == Movement::Sales ? QStringLiteral("Movimento: Vendas")
                                                      : QStringLiteral("Movimento: Compras");
    m_headings.period = QStringLiteral("Período: ") + selection.startText() + QStringLiteral(" até ")
            + selection.endText();
    return Outcome::Completed;
}
