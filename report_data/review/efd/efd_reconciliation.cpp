#include "efd_reconciliation.h"

#include "display_format.h"
#include "report_headings.h"
#include "working_table.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace EfdReconciliation {

namespace {

using namespace Efd;
using Kind = Line::Kind;

constexpr Cents Tolerance = 1; // R$ 0,01: rounding, not a difference

Rate rateOf(double percent) { return qRound64(percent * 10000); }

QString monthText(int key) { return QStringLiteral("%1/%2").arg(key % 12 + 1, 2, 10, QLatin1Char('0')).arg(key / 12); }

int monthOf(const QDate &date) { return date.year() * 12 + date.month() - 1; }

QString where(const File &file, qint64 line)
{
    return QStringLiteral("%1, linha %2").arg(QFileInfo(file.path).fileName()).arg(line);
}

QString money(Cents value)
{
    return QStringLiteral("R$ ") + DisplayFormat::formatFloat(double(value) / 100, QStringLiteral("###,##0.00"));
}

// One row of the report, in centavos.
struct ReportItem {
    int row;
    Rate pis, cofins;
    Cents total, valorPis, valorCofins;
};

struct GroupKey {
    QString codigo, cfop;
    bool operator<(const GroupKey &o) const { return std::tie(codigo, cfop) < std::tie(o.codigo, o.cfop); }
};

// What the CST of the filing says about the rates, when it contradicts the register.
QString cstConflict(const QString &cst, bool registerTaxes)
{
    static const QHash<QString, QString> untaxed = {
        {QStringLiteral("04"), QStringLiteral("monofásico, revenda a alíquota zero")},
        {QStringLiteral("05"), QStringLiteral("substituição tributária")},
        {QStringLiteral("06"), QStringLiteral("alíquota zero")},
        {QStringLiteral("07"), QStringLiteral("isenta")},
        {QStringLiteral("08"), QStringLiteral("sem incidência")},
        {QStringLiteral("09"), QStringLiteral("suspensão")},
        {QStringLiteral("70"), QStringLiteral("aquisição sem direito a crédito")},
        {QStringLiteral("71"), QStringLiteral("aquisição com isenção")},
        {QStringLiteral("72"), QStringLiteral("aquisição com suspensão")},
        {QStringLiteral("73"), QStringLiteral("aquisição a alíquota zero")},
        {QStringLiteral("74"), QStringLiteral("aquisição sem incidência")},
        {QStringLiteral("75"), QStringLiteral("aquisição por substituição tributária")},
    };
    static const QHash<QString, QString> taxed = {
        {QStringLiteral("01"), QStringLiteral("tributável, alíquota básica")},
        {QStringLiteral("02"), QStringLiteral("tributável, alíquota diferenciada")},
        {QStringLiteral("50"), QStringLiteral("com direito a crédito")},
        {QStringLiteral("51"), QStringLiteral("com direito a crédito")},
        {QStringLiteral("52"), QStringLiteral("com direito a crédito")},
        {QStringLiteral("53"), QStringLiteral("com direito a crédito")},
        {QStringLiteral("54"), QStringLiteral("com direito a crédito")},
        {QStringLiteral("55"), QStringLiteral("com direito a crédito")},
        {QStringLiteral("56"), QStringLiteral("com direito a crédito")},
    };
    const auto &table = registerTaxes ? untaxed : taxed;
    return table.value(cst);
}

class Reconciler
{
public:
    Reconciler(const WorkingTable &table, const ReportHeadings &report, const std::vector<File> &files)
        : m_table(table),
          m_start(report.start()),
          m_end(report.end()),
          m_files(files),
          m_flow(report.movement() == Movement::Sales ? Flow::Sales : Flow::Purchases)
    {}

    Result run();

private:
    void month(int key, const File &file, const std::vector<ReportItem> &rows);
    void compareItem(int month, const ReportItem &row, const std::vector<const Item *> &items, const File &file);
    void contributions(int month, const File &file, const std::vector<ReportItem> &rows, bool cofins);
    void zeroRevenue(int month, const File &file, const std::vector<ReportItem> &rows, bool cofins);
    void finding(const ReportItem &row, const Item &item);

    Line rowLine(Kind kind, int month, const ReportItem &row) const;
    Line itemLine(Kind kind, int month, const Item &item, const File &file) const;
    void differences(Line base, const ReportItem &row, Cents vlItem, Cents vlPis, Cents vlCofins, bool always);

    bool partOnly(int month, const File &file);

    const WorkingTable &m_table;
    const PeriodDate m_start, m_end;
    const std::vector<File> &m_files;
    const Flow m_flow;
    Result m_result;
    std::vector<Line> m_summary, m_detail;
    QHash<int, QString> m_cstPisOfRow, m_cstCofinsOfRow; // row -> the filing's CST
};

Line Reconciler::rowLine(Kind kind, int month, const ReportItem &row) const
{
    Line line;
    line.kind = kind;
    line.mes = monthText(month);
    line.codigo = m_table.text(row.row, WorkingTable::CODIGO);
    line.descricao = m_table.text(row.row, WorkingTable::DESCRICAO);
    line.cfop = m_table.text(row.row, WorkingTable::CFOP);
    line.hasReportRates = true;
    line.reportPis = row.pis;
    line.reportCofins = row.cofins;
    return line;
}

Line Reconciler::itemLine(Kind kind, int month, const Item &item, const File &file) const
{
    Line line;
    line.kind = kind;
    line.mes = monthText(month);
    line.codigo = item.codItem;
    line.descricao = file.products.value(item.codItem).description;
    line.cfop = item.cfop;
    line.cst = item.cstPis == item.cstCofins ? item.cstPis : item.cstPis + QLatin1Char('/') + item.cstCofins;
    line.hasFileRates = true;
    line.filePis = item.aliqPis;
    line.fileCofins = item.aliqCofins;
    line.where = where(file, item.line);
    return line;
}

void Reconciler::differences(Line base, const ReportItem &row, Cents vlItem, Cents vlPis, Cents vlCofins, bool always)
{
    const struct {
        const char *campo;
        Cents report, filed;
    } fields[] = {{"Total R$", row.total, vlItem},
                  {"Valor PIS", row.valorPis, vlPis},
                  {"Valor Cofins", row.valorCofins, vlCofins}};
    bool any = false;
    for (const auto &f : fields) {
        if (std::llabs(f.report - f.filed) <= Tolerance)
            continue;
        Line line = base;
        line.campo = QString::fromUtf8(f.campo);
        line.relatorio = f.report;
        line.efd = f.filed;
        m_detail.push_back(std::move(line));
        any = true;
    }
    if (always && !any) { // other rates, same values (both zero): still worth a line
        base.campo = QStringLiteral("Alíquotas");
        m_detail.push_back(std::move(base));
    }
}

void Reconciler::finding(const ReportItem &row, const Item &item)
{
    const bool registerTaxes = row.pis != 0 || row.cofins != 0;
    const QString why = cstConflict(item.cstPis, registerTaxes);
    if (why.isEmpty())
        return;
    ReportReview::Finding f;
    f.rule = QStringLiteral("EFD");
    f.mes = m_table.row(row.row).mes;
    f.codigo = m_table.text(row.row, WorkingTable::CODIGO);
    f.descricao = m_table.text(row.row, WorkingTable::DESCRICAO);
    f.cfop = m_table.text(row.row, WorkingTable::CFOP);
    f.ncm = m_table.text(row.row, WorkingTable::NCM);
    f.hasRates = true;
    f.aliqPis = m_table.number(row.row, WorkingTable::ALIQ_PIS);
    f.aliqCofins = m_table.number(row.row, WorkingTable::ALIQ_COFINS);
    f.detalhe = registerTaxes
        ? QStringLiteral("Na EFD com CST %1 (%2), alíquotas %3; o cadastro tributa %4")
              .arg(item.cstPis, why, ratesText(item.aliqPis, item.aliqCofins), ratesText(row.pis, row.cofins))
        : QStringLiteral("Na EFD com CST %1 (%2), alíquotas %3; o cadastro tem alíquota zero")
              .arg(item.cstPis, why, ratesText(item.aliqPis, item.aliqCofins));
    m_result.findings.push_back(std::move(f));
}

void Reconciler::compareItem(int month, const ReportItem &row, const std::vector<const Item *> &items, const File &file)
{
    const auto same = std::find_if(items.begin(), items.end(),
                                   [&](const Item *i) { return i->aliqPis == row.pis && i->aliqCofins == row.cofins; });
    if (same != items.end()) {
        const Item &item = **same;
        Line base = rowLine(Kind::Value, month, row);
        base.cst = itemLine(Kind::Value, month, item, file).cst;
        base.hasFileRates = true;
        base.filePis = item.aliqPis;
        base.fileCofins = item.aliqCofins;
        base.where = where(file, item.line);
        differences(base, row, item.vlItem, item.vlPis, item.vlCofins, false);
        finding(row, item);
        m_cstPisOfRow.insert(row.row, item.cstPis);
        m_cstCofinsOfRow.insert(row.row, item.cstCofins);
        for (const Item *other : items)
            if (other != &item)
                m_detail.push_back([&] {
                    Line line = itemLine(Kind::FileOnly, month, *other, file);
                    line.campo = QStringLiteral("Total R$");
                    line.efd = other->vlItem;
                    line.detalhe = QStringLiteral("PIS %1, Cofins %2").arg(money(other->vlPis), money(other->vlCofins));
                    return line;
                }());
        return;
    }
    if (items.empty()) {
        Line line = rowLine(Kind::ReportOnly, month, row);
        line.campo = QStringLiteral("Total R$");
        line.relatorio = row.total;
        line.detalhe = QStringLiteral("PIS %1, Cofins %2").arg(money(row.valorPis), money(row.valorCofins));
        m_detail.push_back(std::move(line));
        return;
    }
    // Filed under other rates: compare with everything filed for the product and CFOP.
    Line base = rowLine(Kind::Rates, month, row);
    const Item &first = *items.front();
    base.cst = itemLine(Kind::Rates, month, first, file).cst;
    base.hasFileRates = true;
    base.filePis = first.aliqPis;
    base.fileCofins = first.aliqCofins;
    base.where = where(file, first.line);
    Cents vlItem = 0, vlPis = 0, vlCofins = 0;
    QStringList pairs;
    for (const Item *item : items) {
        vlItem += item->vlItem;
        vlPis += item->vlPis;
        vlCofins += item->vlCofins;
        pairs << ratesText(item->aliqPis, item->aliqCofins);
    }
    if (items.size() > 1)
        base.detalhe =
            QStringLiteral("Na EFD em %1 alíquotas: %2").arg(items.size()).arg(pairs.join(QStringLiteral("; ")));
    differences(base, row, vlItem, vlPis, vlCofins, true);
    finding(row, first);
    m_cstPisOfRow.insert(row.row, first.cstPis);
    m_cstCofinsOfRow.insert(row.row, first.cstCofins);
}

void Reconciler::contributions(int month, const File &file, const std::vector<ReportItem> &rows, bool cofins)
{
    // Per rate: the report's taxed lines against M210 (PIS) or M610 (Cofins).
    struct Side {
        Cents base = 0, value = 0;
        const Contribution *filed = nullptr;
    };
    std::map<Rate, Side> rates;
    for (const ReportItem &row : rows) {
        const Rate rate = cofins ? row.cofins : row.pis;
        if (rate == 0)
            continue;
        Side &side = rates[rate];
        side.base += row.total;
        side.value += cofins ? row.valorCofins : row.valorPis;
    }
    for (const Contribution &c : cofins ? file.cofins : file.pis)
        if (c.aliq != 0)
            rates[c.aliq].filed = &c;
    const QString reg = cofins ? QStringLiteral("M610") : QStringLiteral("M210");
    for (const auto &[rate, side] : rates) {
        const Cents filedBase = side.filed ? side.filed->vlBc : 0;
        const Cents filedValue = side.filed ? side.filed->vlContApur : 0;
        const struct {
            QString campo;
            Cents report, filed;
        } fields[] = {
            {QStringLiteral("Base %1 (%2)").arg(cofins ? QStringLiteral("Cofins") : QStringLiteral("PIS"), reg),
             side.base, filedBase},
            {QStringLiteral("%1 apurado (%2)").arg(cofins ? QStringLiteral("Cofins") : QStringLiteral("PIS"), reg),
             side.value, filedValue},
        };
        for (const auto &f : fields) {
            if (std::llabs(f.report - f.filed) <= Tolerance)
                continue;
            Line line;
            line.kind = Kind::Contribution;
            line.mes = monthText(month);
            line.hasReportRates = line.hasFileRates = true;
            (cofins ? line.reportCofins : line.reportPis) = rate;
            (cofins ? line.fileCofins : line.filePis) = rate;
            line.campo = f.campo;
            line.relatorio = f.report;
            line.efd = f.filed;
            if (side.filed)
                line.where = where(file, side.filed->line);
            else
                line.detalhe = QStringLiteral("Nenhum %1 com essa alíquota").arg(reg);
            m_detail.push_back(std::move(line));
        }
    }
}

void Reconciler::zeroRevenue(int month, const File &file, const std::vector<ReportItem> &rows, bool cofins)
{
    // The report's lines at rate zero, by the CST the filing gives their product.
    std::map<QString, std::pair<Cents, const ZeroRevenue *>> csts;
    for (const ReportItem &row : rows) {
        if ((cofins ? row.cofins : row.pis) != 0)
            continue;
        const QString cst = (cofins ? m_cstCofinsOfRow : m_cstPisOfRow).value(row.row);
        csts[cst].first += row.total;
    }
    for (const ZeroRevenue &z : cofins ? file.cofinsZero : file.pisZero)
        csts[z.cst].second = &z;
    const QString reg = cofins ? QStringLiteral("M800") : QStringLiteral("M400");
    for (const auto &[cst, side] : csts) {
        const Cents filed = side.second ? side.second->vlTotRec : 0;
        if (std::llabs(side.first - filed) <= Tolerance)
            continue;
        Line line;
        line.kind = Kind::ZeroRevenue;
        line.mes = monthText(month);
        line.cst = cst;
        line.campo =
            QStringLiteral("Receita %1 (%2)").arg(cofins ? QStringLiteral("Cofins") : QStringLiteral("PIS"), reg);
        line.relatorio = side.first;
        line.efd = filed;
        if (side.second)
            line.where = where(file, side.second->line);
        if (cst.isEmpty())
            line.detalhe = QStringLiteral("Produtos a alíquota zero no relatório que a EFD não traz");
        else if (!side.second)
            line.detalhe = QStringLiteral("Nenhum %1 com o CST %2").arg(reg, cst);
        m_detail.push_back(std::move(line));
    }
}

void Reconciler::month(int key, const File &file, const std::vector<ReportItem> &rows)
{
    std::map<GroupKey, std::vector<const Item *>> filed;
    for (const Item &item : file.items)
        if (item.flow == m_flow)
            filed[{item.codItem, item.cfop}].push_back(&item);

    std::set<GroupKey> matched;
    std::vector<std::pair<GroupKey, const ReportItem *>> ordered;
    ordered.reserve(rows.size());
    for (const ReportItem &row : rows)
        ordered.push_back(
            {{m_table.text(row.row, WorkingTable::CODIGO), m_table.text(row.row, WorkingTable::CFOP)}, &row});
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    static const std::vector<const Item *> none;
    for (const auto &[group, row] : ordered) {
        const auto found = filed.find(group);
        compareItem(key, *row, found == filed.end() ? none : found->second, file);
        matched.insert(group);
    }
    for (const auto &[group, items] : filed) {
        if (matched.count(group))
            continue;
        for (const Item *item : items) {
            Line line = itemLine(Kind::FileOnly, key, *item, file);
            line.campo = QStringLiteral("Total R$");
            line.efd = item->vlItem;
            line.detalhe = QStringLiteral("PIS %1, Cofins %2").arg(money(item->vlPis), money(item->vlCofins));
            m_detail.push_back(std::move(line));
        }
    }
    // The contribution records book sales; purchase credits are in M100/M500.
    if (m_flow == Flow::Sales) {
        contributions(key, file, rows, false);
        contributions(key, file, rows, true);
        zeroRevenue(key, file, rows, false);
        zeroRevenue(key, file, rows, true);
    }
}

// A file books its month whole (from DT_INI to DT_FIN): a month the report
// covers only in part would differ on nearly every line, so it is named
// instead of compared.
bool Reconciler::partOnly(int month, const File &file)
{
    const QDate first(month / 12, month % 12 + 1, 1), last = first.addMonths(1).addDays(-1);
    const QDate from = m_start ? std::max(*m_start, first) : first, to = m_end ? std::min(*m_end, last) : last;
    const QDate filedFrom = file.from.isValid() ? std::max(file.from, first) : first;
    const QDate filedTo = file.to.isValid() ? std::min(file.to, last) : last;
    if ((from <= filedFrom && to >= filedTo) || from > to)
        return false;
    const QString date = QStringLiteral("dd/MM/yyyy");
    Line line;
    line.kind = Kind::Warning;
    line.mes = monthText(month);
    line.detalhe = QStringLiteral("O relatório cobre só %1 a %2 de %3; o mês não foi comparado com a EFD (%4).")
                       .arg(from.toString(date), to.toString(date), monthText(month), QFileInfo(file.path).fileName());
    m_result.lines.push_back(std::move(line));
    return true;
}

} // namespace

Result Reconciler::run()
{
    // The report's rows by month, in centavos as printed.
    std::map<int, std::vector<ReportItem>> rows;
    for (int row = 0; row < m_table.rowCount(); ++row) {
        const WorkingTable::Row &r = m_table.row(row);
        rows[r.mes.isEmpty() ? -1 : r.mes.key()].push_back({row, rateOf(r.aliqPis), rateOf(r.aliqCofins),
                                                            printedCents(r.total), printedCents(r.valorPis),
                                                            printedCents(r.valorCofins)});
    }
    if (const auto unplaced = rows.find(-1); unplaced != rows.end()) {
        // A date the host gave in another form has no month to compare under.
        QStringList texts;
        for (const ReportItem &row : unplaced->second) {
            const QString mes = m_table.text(row.row, WorkingTable::MES);
            if (!texts.contains(mes) && texts.size() < 3)
                texts << QLatin1Char('"') + mes + QLatin1Char('"');
        }
        Line line;
        line.kind = Kind::Warning;
        line.detalhe = QStringLiteral("%1 linha(s) do relatório sem um mês mm/aaaa (Mês %2) não foram comparadas.")
                           .arg(unplaced->second.size())
                           .arg(texts.join(QStringLiteral(", ")));
        m_result.lines.push_back(std::move(line));
        rows.erase(unplaced);
    }
    int from = 0, to = -1;
    if (m_start && m_end && *m_start <= *m_end) {
        from = monthOf(*m_start);
        to = monthOf(*m_end);
    } else if (!rows.empty()) { // the report's own months
        from = rows.begin()->first;
        to = rows.rbegin()->first;
    }

    std::map<int, const File *> byMonth;
    for (const File &file : m_files) {
        const int key = monthOf(file.from);
        if (key < from || key > to) {
            Line line;
            line.kind = Kind::Warning;
            line.mes = monthText(key);
            line.detalhe = QStringLiteral("A EFD de %1 (%2) está fora do período do relatório e não foi comparada.")
                               .arg(monthText(key), QFileInfo(file.path).fileName());
            m_result.lines.push_back(std::move(line));
            continue;
        }
        byMonth[key] = &file;
    }
    static const std::vector<ReportItem> noRows;
    for (int key = from; key <= to; ++key) {
        const auto fileIt = byMonth.find(key);
        const auto rowsIt = rows.find(key);
        const std::vector<ReportItem> &monthRows = rowsIt == rows.end() ? noRows : rowsIt->second;
        Cents reportPis = 0, reportCofins = 0;
        for (const ReportItem &row : monthRows)
            reportPis += row.valorPis, reportCofins += row.valorCofins;
        if (fileIt == byMonth.end()) {
            if (monthRows.empty())
                continue;
            Line line;
            line.kind = Kind::Warning;
            line.mes = monthText(key);
            line.detalhe = QStringLiteral("O relatório tem movimento em %1 e nenhuma EFD informada cobre esse mês.")
                               .arg(monthText(key));
            m_result.lines.push_back(std::move(line));
            continue;
        }
        const File &file = *fileIt->second;
        if (partOnly(key, file))
            continue;
        Cents filedPis = 0, filedCofins = 0;
        if (m_flow == Flow::Sales) {
            for (const Contribution &c : file.pis)
                filedPis += c.vlContApur;
            for (const Contribution &c : file.cofins)
                filedCofins += c.vlContApur;
        } else {
            for (const Item &item : file.items)
                if (item.flow == m_flow)
                    filedPis += item.vlPis, filedCofins += item.vlCofins;
        }
        for (const auto &[campo, report, filed] : {std::tuple(QStringLiteral("PIS"), reportPis, filedPis),
                                                   std::tuple(QStringLiteral("Cofins"), reportCofins, filedCofins)}) {
            Line line;
            line.kind = Kind::Summary;
            line.mes = monthText(key);
            line.campo = campo;
            line.relatorio = report;
            line.efd = filed;
            line.where = QFileInfo(file.path).fileName();
            line.detalhe = m_flow == Flow::Sales ? QStringLiteral("EFD: soma de VL_CONT_APUR (M210/M610)")
                                                 : QStringLiteral("EFD: soma dos itens de entrada (C170/C191/C195)");
            // Whose notes were read: every establishment of the file counts.
            if (!file.establishments.isEmpty())
                line.detalhe += QStringLiteral("; estabelecimentos lidos (CNPJ): ") + file.establishments.join(u", ");
            m_summary.push_back(std::move(line));
        }
        month(key, file, monthRows);
    }
    std::move(m_summary.begin(), m_summary.end(), std::back_inserter(m_result.lines));
    std::move(m_detail.begin(), m_detail.end(), std::back_inserter(m_result.lines));
    return std::move(m_result);
}

Result reconcile(const WorkingTable &table, const ReportHeadings &report, const std::vector<Efd::File> &files)
{
    return Reconciler(table, report, files).run();
}

QString kindText(Line::Kind kind)
{
    switch (kind) {
    case Kind::Warning: return QStringLiteral("Aviso");
    case Kind::Summary: return QStringLiteral("Resumo");
    case Kind::Value: return QStringLiteral("Valor");
    case Kind::Rates: return QStringLiteral("Alíquotas");
    case Kind::ReportOnly: return QStringLiteral("Só relatório");
    case Kind::FileOnly: return QStringLiteral("Só EFD");
    case Kind::Contribution: return QStringLiteral("Apuração");
    case Kind::ZeroRevenue: return QStringLiteral("Receita 0");
    }
    return {};
}

QString ratesText(Rate pis, Rate cofins)
{
    return DisplayFormat::generalFloat(double(pis) / 10000) + QLatin1Char('/')
        + DisplayFormat::generalFloat(double(cofins) / 10000);
}

Cents printedCents(double value) { return qRound64(DisplayFormat::rounded(value, 2) * 100); }

} // namespace EfdReconciliation
