#include "report_run.h"

#include "display_format.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_order.h"
#include "selection.h"
#include "sqlite_change_watch.h"
#include "sqlite_open.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace {

const QString substitutionTax = QStringLiteral("Subst. Tributária");
constexpr int maxReads = 3;

// Another program kept changing the database through every read.
ReportError changedWhileRead()
{
    return ReportError(QStringLiteral("Não foi possível gerar o relatório: o banco foi alterado durante a leitura; "
                                      "tente novamente."));
}

// What a report line can print: 15 significant digits, so up to R$
// 9.999.999.999.999,99 and 999.999.999.999,999 units. The amounts of one
// report must also add up, in absolute value, to less than that limit, so no
// total or subtotal of any selection of lines can pass it.
constexpr double amountLimit = 1e13;
constexpr double quantityLimit = 1e12;

} // namespace

ReportRun::ReportRun(HostDatabase &database) : m_database(database), m_query(database), m_taxes(database)
{
    // A run that ended on a reconnect that failed left no connection.
    m_database.reconnectIfLost();
    m_taxes.open();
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

void ReportRun::finishLines()
{
    using W = WorkingTable;
    struct Column {
        W::Field field;
        double W::Row::*value;
        int decimals;
        double limit;
    };
    static constexpr Column columns[] = {
        {W::QUANTIDADE, &W::Row::quantidade, 3, quantityLimit}, {W::TOTAL, &W::Row::total, 2, amountLimit},
        {W::BASE_ICMS, &W::Row::baseIcms, 2, amountLimit},     {W::VALOR_ICMS, &W::Row::valorIcms, 2, amountLimit},
        {W::VALOR_PIS, &W::Row::valorPis, 2, amountLimit},     {W::VALOR_COFINS, &W::Row::valorCofins, 2, amountLimit},
    };
    double magnitude[std::size(columns)] = {};
    for (int r = 0; r < m_table.rowCount(); ++r) {
        W::Row &row = m_table.row(r);
        for (size_t c = 0; c < std::size(columns); ++c) {
            const Column &column = columns[c];
            double &value = row.*column.value;
            const auto fail = [&](const QString &why) {
                return ReportError(QStringLiteral("O valor de %1 do produto \"%2\" (%3) no mês %4 %5.")
                                           .arg(W::fieldName(column.field), row.codigo, row.descricao,
                                                row.mes.isEmpty() ? QStringLiteral("(sem data)") : row.mes.text(), why));
            };
            // Amounts that each fit may still add up past the largest double.
            if (!std::isfinite(value))
                throw fail(QStringLiteral("não é um número finito (%1): a soma passou do maior valor que o relatório "
                                          "pode guardar").arg(QString::number(value)));
            // Rounded once, here: every output prints, holds and adds this value.
            value = DisplayFormat::rounded(value, column.decimals);
            magnitude[c] += std::fabs(value);
            if (std::fabs(value) >= column.limit)
                throw fail(QStringLiteral("(%1) passa do maior valor que o relatório pode mostrar")
                                   .arg(QString::number(value, 'g', 6)));
            if (column.field != W::QUANTIDADE && magnitude[c] >= column.limit)
                throw fail(QStringLiteral("leva a soma dos valores da coluna no relatório além do maior valor que "
                                          "ele pode mostrar (R$ 9.999.999.999.999,99)"));
        }
    }
}

ReportRun::Outcome ReportRun::execute(const Selection &selection, ProgressSink &sink)
{
    using W = WorkingTable;
    const Movement movement = selection.movement();

    m_query.close();
    // Another program may change the database while it is read; a read that
    // saw such a change is thrown away and done again on a fresh connection.
    bool changed = false;
    for (int attempt = 1;; ++attempt) {
        if (changed)
            m_database.reconnect();
        else
            m_database.reconnectIfLost();
        // Each statement reads one state of the books, unless the log files
        // it read were removed under it.
        const QString file = m_database.driver().sqliteFile(m_database.connection());
        const QByteArray logs = file.isEmpty() ? QByteArray() : sqliteLogFiles(file);
        const auto changedMeanwhile = [&] {
            return m_database.snapshotStale() || (!file.isEmpty() && sqliteLogFiles(file) != logs);
        };
        std::optional<SqliteChangeWatch> watch;
        if (!file.isEmpty())
            watch.emplace(file);
        try {
            if (!m_query.open(movement, selection.startDate(), selection.endDate(), &sink))
                return Outcome::Stopped;
            m_taxes.load();
        } catch (const ReportError &) {
            // A read that failed on a changed file says nothing of the file
            // (a log's index being rebuilt by its writer cannot be read).
            changed = changedMeanwhile() || (watch && watch->changed());
            if (!changed)
                throw;
            if (attempt >= maxReads)
                throw changedWhileRead();
            continue;
        }
        changed = changedMeanwhile();
        if (!changed)
            break;
        if (attempt >= maxReads)
            throw changedWhileRead();
    }

    m_table.clear();
    const int count = m_query.rowCount();
    sink.setMaximum(count);
    sink.setPosition(0);

    for (int i = 0; i < count; ++i) {
        const SourceRow source = m_query.row(i);
        const QString cfop = reportCfop(source.cfop, m_taxes.tributo(source.codigo));
        bool appended = false;
        W::Row &row = m_table.findOrAppend(Month::of(source.date), source.codigo, cfop, appended);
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

    finishLines();
    ReportOrder::sort(m_table);

    m_headings.movement = movement == Movement::Sales ? QStringLiteral("Movimento: Vendas")
                                                      : QStringLiteral("Movimento: Compras");
    m_headings.period = QStringLiteral("Período: ") + selection.startText() + QStringLiteral(" até ")
            + selection.endText();
    return Outcome::Completed;
}
