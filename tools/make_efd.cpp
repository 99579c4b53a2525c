// pavessa-make-efd: writes the EFD-Contribuições file a business would file
// for one month of a host database, from the report's own run, so that the
// reconciliation of that month finds nothing. Options plant differences for
// the tests and spread the items over many documents for the benchmark.

#include "alias_registry.h"
#include "efd_reconciliation.h"
#include "host_database.h"
#include "monofasico_table.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_run.h"
#include "selection.h"
#include "working_table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <map>
#include <set>

namespace {

using EfdReconciliation::printedCents;
using Cents = qint64;

QString cents(Cents value)
{
    const Cents magnitude = value < 0 ? -value : value;
    return QStringLiteral("%1%2,%3")
        .arg(value < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString rate(double percent)
{
    const qint64 r = qRound64(percent * 10000);
    return QStringLiteral("%1,%2").arg(r / 10000).arg(r % 10000, 4, 10, QLatin1Char('0'));
}

// Bars end a field: a text never carries one.
QString clean(QString text) { return text.replace(QLatin1Char('|'), QLatin1Char(' ')).trimmed(); }

struct Item {
    QString codigo, descricao, ncm, cfop, cstPis, cstCofins;
    double aliqPis = 0, aliqCofins = 0;
    Cents total = 0, pis = 0, cofins = 0;
};

struct Plants {
    QSet<QString> aliquota, valor, falta, extra;
};

class Writer
{
public:
    Writer(QIODevice &out, const QString &layout) : m_out(out), m_newM210(layout.toInt() >= 5) {}

    void record(const QStringList &fields)
    {
        const QString line = QLatin1Char('|') + fields.join(QLatin1Char('|')) + QStringLiteral("|\r\n");
        m_buffer += line.toLatin1();
        if (m_buffer.size() > (1 << 20))
            flush();
        ++m_lines;
        ++m_counts[fields.first()];
        ++m_block;
    }
    void closeBlock(const QString &reg)
    {
        record({reg, QString::number(m_block + 1)});
        m_block = 0;
    }
    void flush()
    {
        if (m_out.write(m_buffer) != m_buffer.size())
            throw ReportError(QStringLiteral("não foi possível gravar: %1").arg(m_out.errorString()));
        m_buffer.clear();
    }
    void finish()
    {
        record({QStringLiteral("9001"), QStringLiteral("0")});
        // 9900 counts every register, itself, 9990 and 9999 included.
        m_counts[QStringLiteral("9990")] = 1;
        m_counts[QStringLiteral("9999")] = 1;
        m_counts[QStringLiteral("9900")] = 0;
        m_counts[QStringLiteral("9900")] = int(m_counts.size());
        const QMap<QString, int> counts = m_counts;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            record({QStringLiteral("9900"), it.key(), QString::number(it.value())});
        record({QStringLiteral("9990"), QString::number(m_block + 2)});
        record({QStringLiteral("9999"), QString::number(m_lines + 1)});
        flush();
    }
    bool newM210() const { return m_newM210; }

private:
    QIODevice &m_out;
    bool m_newM210;
    QByteArray m_buffer;
    qint64 m_lines = 0;
    int m_block = 0;
    QMap<QString, int> m_counts;
};

class Filing
{
public:
    Filing(const WorkingTable &table, Movement movement, const QDate &month, const Plants &plants)
        : m_movement(movement), m_month(month)
    {
        const MonofasicoTable &mono = MonofasicoTable::builtIn();
        const Month filed = Month::of(m_month);
        for (int row = 0; row < table.rowCount(); ++row) {
            const WorkingTable::Row &r = table.row(row);
            // Lines without a date are not filed under this month: the
            // reconciliation cannot place them either.
            if (plants.falta.contains(r.codigo) || r.mes != filed)
                continue;
            Item item{r.codigo,
                      r.descricao,
                      QString(r.ncm).remove(QLatin1Char('.')),
                      r.cfop,
                      {},
                      {},
                      r.aliqPis,
                      r.aliqCofins,
                      printedCents(r.total),
                      printedCents(r.valorPis),
                      printedCents(r.valorCofins)};
            if (plants.aliquota.contains(r.codigo)) { // filed as monofásico, at rate zero
                item.aliqPis = item.aliqCofins = 0;
                item.pis = item.cofins = 0;
                item.cstPis = item.cstCofins = sales() ? QStringLiteral("04") : QStringLiteral("70");
            }
            if (plants.valor.contains(r.codigo)) { // R$ 10,00 more on the file
                item.total += 1000;
                item.pis = printedCents(double(item.total) * item.aliqPis / 10000);
                item.cofins = printedCents(double(item.total) * item.aliqCofins / 10000);
            }
            if (item.cstPis.isEmpty()) {
                const bool zero = qRound64(item.aliqPis * 10000) == 0 && qRound64(item.aliqCofins * 10000) == 0;
                const bool monofasico = mono.find(item.ncm, filed) != nullptr;
                item.cstPis = sales() ? (!zero            ? QStringLiteral("01")
                                             : monofasico ? QStringLiteral("04")
                                                          : QStringLiteral("06"))
                                      : (!zero ? QStringLiteral("50") : QStringLiteral("73"));
                item.cstCofins = item.cstPis;
            }
            m_items.push_back(std::move(item));
        }
        for (const QString &code : plants.extra)
            m_items.push_back({code,
                               QStringLiteral("ITEM SÓ NA EFD"),
                               QStringLiteral("19059090"),
                               sales() ? QStringLiteral("5102") : QStringLiteral("1102"),
                               sales() ? QStringLiteral("01") : QStringLiteral("50"),
                               {},
                               1.65,
                               7.6,
                               10000,
                               165,
                               760});
        for (Item &item : m_items)
            if (item.cstCofins.isEmpty())
                item.cstCofins = item.cstPis;
    }

    // `twoPlants`: each line's values shared between two establishments, the
    // first on documents and the second consolidated, as a chain's head
    // office and its branch file them.
    void write(Writer &w, const QString &layout, bool consolidated, int split, bool twoPlants)
    {
        const QString from = m_month.toString(QStringLiteral("ddMMyyyy"));
        const QString to =
            QDate(m_month.year(), m_month.month(), m_month.daysInMonth()).toString(QStringLiteral("ddMMyyyy"));
        const QString cnpj = QStringLiteral("12345678000195"), branch = QStringLiteral("12345678000276");
        w.record({QStringLiteral("0000"),
                  layout,
                  QStringLiteral("0"),
                  {},
                  {},
                  from,
                  to,
                  QStringLiteral("MERCADO DEMONSTRAÇÃO LTDA"),
                  cnpj,
                  QStringLiteral("SP"),
                  QStringLiteral("3550308"),
                  {},
                  QStringLiteral("00"),
                  QStringLiteral("2")});
        w.record({QStringLiteral("0001"), QStringLiteral("0")});
        w.record({QStringLiteral("0110"), regime(), QStringLiteral("1"), QStringLiteral("1"), {}});
        w.record({QStringLiteral("0140"),
                  {},
                  QStringLiteral("MERCADO DEMONSTRAÇÃO LTDA"),
                  cnpj,
                  QStringLiteral("SP"),
                  {},
                  QStringLiteral("3550308"),
                  {},
                  {}});
        if (twoPlants)
            w.record({QStringLiteral("0140"),
                      {},
                      QStringLiteral("MERCADO DEMONSTRAÇÃO LTDA FILIAL"),
                      branch,
                      QStringLiteral("SP"),
                      {},
                      QStringLiteral("3550308"),
                      {},
                      {}});
        std::set<QString> products;
        for (const Item &item : m_items)
            if (products.insert(item.codigo).second)
                w.record({QStringLiteral("0200"),
                          clean(item.codigo),
                          clean(item.descricao),
                          {},
                          {},
                          QStringLiteral("UN"),
                          QStringLiteral("00"),
                          item.ncm,
                          {},
                          item.ncm.left(2),
                          {},
                          {}});
        w.closeBlock(QStringLiteral("0990"));

        w.record({QStringLiteral("C001"), QStringLiteral("0")});
        if (twoPlants) {
            const std::vector<Item> all = m_items;
            m_items = shareOf(all, 0);
            w.record({QStringLiteral("C010"), cnpj, QStringLiteral("2")});
            writeDocuments(w, split);
            m_items = shareOf(all, 1);
            w.record({QStringLiteral("C010"), branch, QStringLiteral("1")});
            writeConsolidated(w, to);
            m_items = all;
        } else {
            w.record({QStringLiteral("C010"), cnpj, consolidated ? QStringLiteral("1") : QStringLiteral("2")});
            if (consolidated)
                writeConsolidated(w, to);
            else
                writeDocuments(w, split);
        }
        w.closeBlock(QStringLiteral("C990"));

        w.record({QStringLiteral("M001"), sales() ? QStringLiteral("0") : QStringLiteral("1")});
        if (sales())
            writeApuracao(w);
        w.closeBlock(QStringLiteral("M990"));
        w.finish();
    }

private:
    bool sales() const { return m_movement == Movement::Sales; }

    // The `part`th of two shares of each item, centavos shared out exactly.
    static std::vector<Item> shareOf(const std::vector<Item> &items, int part)
    {
        std::vector<Item> shares = items;
        auto share = [part](Cents value) { return value / 2 + (part < value % 2 ? 1 : 0); };
        for (Item &item : shares) {
            item.total = share(item.total);
            item.pis = share(item.pis);
            item.cofins = share(item.cofins);
        }
        return shares;
    }

    QString regime() const
    {
        bool cumulativo = false, naoCumulativo = false;
        for (const Item &item : m_items) {
            cumulativo |= qRound64(item.aliqPis * 100) == 65;
            naoCumulativo |= qRound64(item.aliqPis * 100) == 165;
        }
        return cumulativo && naoCumulativo ? QStringLiteral("3")
            : cumulativo                   ? QStringLiteral("2")
                                           : QStringLiteral("1");
    }

    QStringList c170(int number, const Item &item, Cents total, Cents pis, Cents cofins) const
    {
        return {QStringLiteral("C170"),
                QString::number(number),
                clean(item.codigo),
                {},
                QStringLiteral("1"),
                QStringLiteral("UN"),
                cents(total),
                QStringLiteral("0"),
                {},
                QStringLiteral("000"),
                item.cfop,
                {},
                QStringLiteral("0"),
                QStringLiteral("0"),
                QStringLiteral("0"),
                QStringLiteral("0"),
                QStringLiteral("0"),
                QStringLiteral("0"),
                QStringLiteral("0"),
                {},
                {},
                QStringLiteral("0"),
                QStringLiteral("0"),
                QStringLiteral("0"),
                item.cstPis,
                cents(total),
                rate(item.aliqPis),
                {},
                {},
                cents(pis),
                item.cstCofins,
                cents(total),
                rate(item.aliqCofins),
                {},
                {},
                cents(cofins),
                {}};
    }

    // Each line of the report spread over `split` documents, its centavos
    // shared out so that the sums stay exact.
    void writeDocuments(Writer &w, int split)
    {
        constexpr int ItemsPerDocument = 5;
        const QString day = m_month.toString(QStringLiteral("ddMMyyyy"));
        struct Part {
            const Item *item;
            Cents total, pis, cofins;
        };
        std::vector<Part> parts;
        parts.reserve(m_items.size() * size_t(split));
        for (int s = 0; s < split; ++s)
            for (const Item &item : m_items) {
                auto share = [&](Cents value) { return value / split + (s < value % split ? 1 : 0); };
                parts.push_back({&item, share(item.total), share(item.pis), share(item.cofins)});
            }
        int document = 0;
        for (size_t first = 0; first < parts.size(); first += ItemsPerDocument) {
            const size_t last = std::min(parts.size(), first + ItemsPerDocument);
            Cents total = 0, pis = 0, cofins = 0;
            for (size_t p = first; p < last; ++p)
                total += parts[p].total, pis += parts[p].pis, cofins += parts[p].cofins;
            w.record({QStringLiteral("C100"),
                      sales() ? QStringLiteral("1") : QStringLiteral("0"),
                      sales() ? QStringLiteral("0") : QStringLiteral("1"),
                      QStringLiteral("P1"),
                      QStringLiteral("55"),
                      QStringLiteral("00"),
                      QStringLiteral("1"),
                      QString::number(++document),
                      {},
                      day,
                      day,
                      cents(total),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      cents(total),
                      QStringLiteral("9"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      QStringLiteral("0"),
                      cents(pis),
                      cents(cofins),
                      QStringLiteral("0"),
                      QStringLiteral("0")});
            for (size_t p = first; p < last; ++p)
                w.record(c170(int(p - first) + 1, *parts[p].item, parts[p].total, parts[p].pis, parts[p].cofins));
        }
    }

    void writeConsolidated(Writer &w, const QString &to)
    {
        const QString from = m_month.toString(QStringLiteral("ddMMyyyy"));
        std::map<QString, std::vector<const Item *>> byProduct;
        for (const Item &item : m_items)
            byProduct[item.codigo].push_back(&item);
        for (const auto &[code, items] : byProduct) {
            Cents total = 0;
            for (const Item *item : items)
                total += item->total;
            w.record({sales() ? QStringLiteral("C180") : QStringLiteral("C190"),
                      QStringLiteral("55"),
                      from,
                      to,
                      clean(code),
                      items.front()->ncm,
                      {},
                      cents(total)});
            for (const bool pis : {true, false})
                for (const Item *item : items) {
                    QStringList fields{sales() ? (pis ? QStringLiteral("C181") : QStringLiteral("C185"))
                                               : (pis ? QStringLiteral("C191") : QStringLiteral("C195"))};
                    if (!sales())
                        fields << QStringLiteral("12345678000100");
                    fields << (pis ? item->cstPis : item->cstCofins) << item->cfop << cents(item->total)
                           << QStringLiteral("0") << cents(item->total) << rate(pis ? item->aliqPis : item->aliqCofins)
                           << QString() << QString() << cents(pis ? item->pis : item->cofins) << QString();
                    w.record(fields);
                }
        }
    }

    void writeApuracao(Writer &w)
    {
        for (const bool pis : {true, false}) {
            std::map<qint64, std::pair<Cents, Cents>> rates; // rate -> base, value
            std::map<QString, Cents> zero;                   // CST -> revenue
            for (const Item &item : m_items) {
                const double aliq = pis ? item.aliqPis : item.aliqCofins;
                if (qRound64(aliq * 10000) == 0) {
                    zero[pis ? item.cstPis : item.cstCofins] += item.total;
                    continue;
                }
                auto &[base, value] = rates[qRound64(aliq * 10000)];
                base += item.total;
                value += pis ? item.pis : item.cofins;
            }
            Cents owed = 0;
            for (const auto &entry : rates)
                owed += entry.second.second;
            const QString m200 = pis ? QStringLiteral("M200") : QStringLiteral("M600");
            w.record({m200, cents(owed), QStringLiteral("0"), QStringLiteral("0"), cents(owed), QStringLiteral("0"),
                      QStringLiteral("0"), cents(owed), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                      QStringLiteral("0"), cents(owed)});
            for (const auto &[aliq, amounts] : rates) {
                const QString aliqText = rate(double(aliq) / 10000);
                const QString base = cents(amounts.first), value = cents(amounts.second);
                QStringList fields{pis ? QStringLiteral("M210") : QStringLiteral("M610"), QStringLiteral("01"), base,
                                   base};
                if (w.newM210())
                    fields << QStringLiteral("0") << QStringLiteral("0") << base;
                fields << aliqText << QString() << QString() << value << QStringLiteral("0") << QStringLiteral("0")
                       << QStringLiteral("0") << QStringLiteral("0") << value;
                w.record(fields);
            }
            for (const auto &[cst, revenue] : zero) {
                w.record({pis ? QStringLiteral("M400") : QStringLiteral("M800"), cst, cents(revenue), {}, {}});
                w.record({pis ? QStringLiteral("M410") : QStringLiteral("M810"),
                          QStringLiteral("999"),
                          cents(revenue),
                          {},
                          {}});
            }
        }
    }

    Movement m_movement;
    QDate m_month;
    std::vector<Item> m_items;
};

int fail(const QString &message)
{
    QTextStream(stderr) << "pavessa-make-efd: " << message << '\n';
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pavessa-make-efd"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the EFD-Contribuições file of one month of a host database, from the report's own run."));
    parser.addHelpOption();
    const QCommandLineOption aliasOption(QStringLiteral("alias"), QStringLiteral("Database alias (default TAVORIN)."),
                                         QStringLiteral("NAME"), DefaultAlias);
    const QCommandLineOption monthOption(QStringLiteral("month"), QStringLiteral("Month to write, MM/YYYY."),
                                         QStringLiteral("MM/YYYY"));
    const QCommandLineOption movementOption(QStringLiteral("movement"), QStringLiteral("vendas (default) or compras."),
                                            QStringLiteral("MOVEMENT"), QStringLiteral("vendas"));
    const QCommandLineOption layoutOption(
        QStringLiteral("layout"), QStringLiteral("COD_VER of 0000 (default 006; 004 writes M210/M610 as before 2019)."),
        QStringLiteral("VERSION"), QStringLiteral("006"));
    const QCommandLineOption consolidatedOption(
        QStringLiteral("consolidated"),
        QStringLiteral("Items in C180/C181/C185 (C190/C191/C195) instead of C100/C170."));
    const QCommandLineOption splitOption(QStringLiteral("split"),
                                         QStringLiteral("Spread each report line over N document items (default 1)."),
                                         QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption plantOption(
        QStringLiteral("plant"),
        QStringLiteral("Plant a difference: aliquota:CODE (filed as CST 04 at 0/0), valor:CODE (R$ 10,00 more), "
                       "falta:CODE (left out), extra:CODE (an item the report does not have). Repeatable."),
        QStringLiteral("KIND:CODE"));
    const QCommandLineOption twoPlantsOption(
        QStringLiteral("two-establishments"),
        QStringLiteral("Share each line between two establishments: the first on documents, the second "
                       "consolidated."));
    parser.addOptions({aliasOption, monthOption, movementOption, layoutOption, consolidatedOption, splitOption,
                       plantOption, twoPlantsOption});
    parser.addPositionalArgument(QStringLiteral("OUTPUT"), QStringLiteral("The file to write."));
    parser.process(app);

    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("exactly one output file expected (see --help)"));
    const QDate month =
        QDate::fromString(QStringLiteral("01/") + parser.value(monthOption), QStringLiteral("dd/MM/yyyy"));
    if (!month.isValid())
        return fail(QStringLiteral("--month: MM/YYYY expected: %1").arg(parser.value(monthOption)));
    const QString movementText = parser.value(movementOption);
    if (movementText != QLatin1String("vendas") && movementText != QLatin1String("compras"))
        return fail(QStringLiteral("--movement: vendas or compras expected: %1").arg(movementText));
    const Movement movement = movementText == QLatin1String("vendas") ? Movement::Sales : Movement::Purchases;
    const QString layout = parser.value(layoutOption);
    if (layout.size() != 3 || layout.toInt() < 1)
        return fail(QStringLiteral("--layout: three digits expected: %1").arg(layout));
    bool ok = false;
    const int split = parser.value(splitOption).toInt(&ok);
    if (!ok || split < 1)
        return fail(QStringLiteral("--split: a count expected: %1").arg(parser.value(splitOption)));
    Plants plants;
    for (const QString &plant : parser.values(plantOption)) {
        const QString kind = plant.section(QLatin1Char(':'), 0, 0), code = plant.section(QLatin1Char(':'), 1);
        QSet<QString> *set = kind == QLatin1String("aliquota") ? &plants.aliquota
            : kind == QLatin1String("valor")                   ? &plants.valor
            : kind == QLatin1String("falta")                   ? &plants.falta
            : kind == QLatin1String("extra")                   ? &plants.extra
                                                               : nullptr;
        if (!set || code.isEmpty())
            return fail(QStringLiteral("--plant: KIND:CODE expected: %1").arg(plant));
        set->insert(code);
    }

    try {
        HostDatabase database(AliasRegistry::find(parser.value(aliasOption)));
        ReportRun run(database);
        const QDate last(month.year(), month.month(), month.daysInMonth());
        NullProgressSink sink;
        run.execute(FixedSelection(month, last, movement, {}, {}), sink);
        Filing efd(run.table(), movement, month, plants);
        QSaveFile out(parser.positionalArguments().first());
        if (!out.open(QIODevice::WriteOnly))
            throw ReportError(out.errorString());
        Writer writer(out, layout);
        efd.write(writer, layout, parser.isSet(consolidatedOption), split, parser.isSet(twoPlantsOption));
        if (!out.commit())
            throw ReportError(out.errorString());
    } catch (const ReportError &e) {
        QTextStream(stderr) << "pavessa-make-efd: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
