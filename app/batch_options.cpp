#include "batch_options.h"

#include "calendar_date.h"
#include "display_format.h"

#include <QDate>
#include <QLocale>

namespace {

std::optional<int> parseDate(const QString &text)
{
    for (const char *format : {"dd/MM/yyyy", "yyyy-MM-dd"}) {
        const QDate date = QDate::fromString(text, QLatin1String(format));
        // QDate reads a sign: "-2026-01-01" would be a date before Christ.
        if (date.isValid() && date.year() >= 1)
            return CalendarDate::fromQDate(date);
    }
    return std::nullopt;
}

} // namespace

QString BatchOptions::usage()
{
    return QStringLiteral("Uso: pavessa-report --movement vendas|compras --from DD/MM/AAAA --to DD/MM/AAAA\n"
                          "                    [--alias NOME] [--review [--efd ARQUIVO]...] [--quiet] [--no-cache]\n"
                          "                    --output ARQUIVO\n"
                          "       pavessa-report --check [--alias NOME]\n"
                          "\n"
                          "Gera o relatório \"Produtos - PIS/COFINS\" sem abrir janela.\n"
                          "  --movement   vendas ou compras\n"
                          "  --from, --to período, datas DD/MM/AAAA ou AAAA-MM-DD (inclusive)\n"
                          "  --alias      alias do banco de dados (padrão: TAVORIN)\n"
                          "  --output     arquivo de saída: %1\n"
                          "  --review     conferência: total geral, resumo por mês, CFOP e alíquotas,\n"
                          "               conferência das alíquotas e números de página (.pdf e .xlsx;\n"
                          "               um .csv continua com as linhas do relatório)\n"
                          "  --efd        com --review, confere o relatório com o arquivo da EFD-Contribuições\n"
                          "               (um por mês; repita a opção para vários meses)\n"
                          "  --quiet      sem barra de progresso\n"
                          "  --no-cache   não guarda nem usa a cópia das tabelas Paradox entre execuções\n"
                          "               (o mesmo que PAVESSA_NO_CACHE=1)\n"
                          "  --check      verifica o alias (tabelas, colunas, somente leitura) sem gerar relatório\n"
                          "  --help       mostra esta ajuda\n"
                          "  --version    mostra a versão\n"
                          "\n"
                          "Números e datas seguem as configurações regionais do sistema; sem nenhuma\n"
                          "(locale C ou POSIX, comum em cron e contêineres) saem no formato brasileiro.\n")
        .arg(exportSuffixList(SuffixOrder::Sorted));
}

BatchOptions BatchOptions::parse(const QStringList &arguments)
{
    BatchOptions o;
    bool haveMovement = false, haveFrom = false, haveTo = false;
    QStringList seen; // options given, by their long names
    auto fail = [&o](const QString &message) {
        if (o.error.isEmpty())
            o.error = message;
    };

    for (int i = 1; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool inlineValue = false;
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            value = name.section(QLatin1Char('='), 1);
            name = name.section(QLatin1Char('='), 0, 0);
            inlineValue = true;
        }
        if (name == QLatin1String("-h"))
            name = QStringLiteral("--help");
        else if (name == QLatin1String("-q"))
            name = QStringLiteral("--quiet");
        // A second value would silently win over the first: refuse it. Only
        // --efd takes several, one file a month.
        if (seen.contains(name) && name != QLatin1String("--efd"))
            fail(QStringLiteral("a opção %1 foi informada mais de uma vez").arg(name));
        seen << name;
        if (name == QLatin1String("--help")) {
            o.help = true;
            continue;
        }
        if (name == QLatin1String("--review")) {
            o.review = ReviewMode::On;
            continue;
        }
        if (name == QLatin1String("--version")) {
            o.version = true;
            continue;
        }
        if (name == QLatin1String("--check")) {
            o.check = true;
            continue;
        }
        if (name == QLatin1String("--quiet")) {
            o.quiet = true;
            continue;
        }
        if (name == QLatin1String("--no-cache")) {
            o.noCache = true;
            continue;
        }
        const bool takesValue = name == QLatin1String("--movement") || name == QLatin1String("--from")
            || name == QLatin1String("--to") || name == QLatin1String("--alias") || name == QLatin1String("--output")
            || name == QLatin1String("--efd");
        if (!takesValue) {
            fail(QStringLiteral("opção desconhecida: %1").arg(arguments[i]));
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                fail(QStringLiteral("falta o valor de %1").arg(name));
                continue;
            }
            value = arguments[++i];
        }
        if (name == QLatin1String("--movement")) {
            haveMovement = true;
            const QString m = value.toLower();
            if (m == QLatin1String("vendas"))
                o.movement = Movement::Sales;
            else if (m == QLatin1String("compras"))
                o.movement = Movement::Purchases;
            else
                fail(QStringLiteral("movimento desconhecido: \"%1\" (use vendas ou compras)").arg(value));
        } else if (name == QLatin1String("--from") || name == QLatin1String("--to")) {
            const auto date = parseDate(value);
            if (!date)
                fail(QStringLiteral("data inválida em %1: \"%2\" (use DD/MM/AAAA ou AAAA-MM-DD)").arg(name, value));
            else if (name == QLatin1String("--from"))
                o.from = *date, haveFrom = true;
            else
                o.to = *date, haveTo = true;
        } else if (name == QLatin1String("--alias")) {
            if (value.trimmed().isEmpty())
                fail(QStringLiteral("falta o nome do alias em --alias"));
            o.alias = value;
        } else if (name == QLatin1String("--efd")) {
            if (value.isEmpty())
                fail(QStringLiteral("falta o arquivo de --efd"));
            o.efdFiles << value;
        } else {
            o.output = value;
            o.format = exportFormatForPath(value);
            if (!o.format)
                fail(QStringLiteral("tipo de arquivo de saída desconhecido: \"%1\" (use %2)")
                         .arg(value, exportSuffixList(SuffixOrder::Sorted)));
        }
    }
    if (o.help || o.version)
        return o;
    if (o.check) {
        if (haveMovement || haveFrom || haveTo || !o.output.isEmpty() || !o.efdFiles.isEmpty())
            fail(QStringLiteral("--check só aceita --alias: a verificação não gera relatório"));
        return o;
    }
    if (!haveMovement)
        fail(QStringLiteral("falta a opção --movement"));
    if (!haveFrom)
        fail(QStringLiteral("falta a opção --from"));
    if (!haveTo)
        fail(QStringLiteral("falta a opção --to"));
    if (o.output.isEmpty())
        fail(QStringLiteral("falta a opção --output"));
    if (!o.efdFiles.isEmpty() && o.review == ReviewMode::Off)
        fail(QStringLiteral("--efd só vale com --review: a reconciliação é parte da conferência"));
    if (!o.efdFiles.isEmpty() && o.format == ExportFormat::Csv)
        fail(QStringLiteral("--efd pede um .pdf ou .xlsx: um .csv traz só as linhas do relatório"));
    return o;
}

FixedSelection BatchOptions::selection() const
{
    const QLocale locale;
    const QString dateFormat = DisplayFormat::shortDateFormat(locale);
    const QDate start = CalendarDate::toQDate(from), end = CalendarDate::toQDate(to);
    return FixedSelection(start, end, movement, locale.toString(start, dateFormat), locale.toString(end, dateFormat));
}
