#include "alias_check.h"

#include "alias_registry.h"
#include "calendar_date.h"
#include "failure_message.h"
#include "host_database.h"
#include "host_schema.h"
#include "report_error.h"
#include "result_cursor.h"
#include "source_query.h"
#include "tax_table.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

enum class Reader { Sales, Purchases, Taxes };
struct StatementTables {
    Reader reader;
    const char *name;
    std::vector<const HostSchema::Table *> tables;
};
// What each statement, and the tax lookup, reads.
const std::vector<StatementTables> &statementTables()
{
    static const std::vector<StatementTables> list = {
        {Reader::Sales, "consulta de vendas", HostSchema::statementTables(Movement::Sales)},
        {Reader::Purchases, "consulta de compras", HostSchema::statementTables(Movement::Purchases)},
        {Reader::Taxes, "tabela de tributos", {&HostSchema::taxes()}},
    };
    return list;
}

bool isPasswordKey(const QString &key)
{
    return key == QLatin1String("password") || key == QLatin1String("passwd") || key == QLatin1String("pwd")
        || key == QLatin1String("senha");
}

QString describeTarget(const AliasDefinition &alias)
{
    // A driver that reads one file is named by it.
    if (const auto driver = HostDriver::named(alias.driver)) {
        const QStringList files = driver->readFiles(alias);
        if (files.size() == 1)
            return files.first();
    }
    QStringList parts;
    for (auto it = alias.settings.cbegin(); it != alias.settings.cend(); ++it) {
        if (it.key() == QLatin1String("driver") || isPasswordKey(it.key()))
            continue;
        QString value = it.value().trimmed();
        // A relative path names a file or folder beside the alias file.
        if (!value.isEmpty() && QFileInfo::exists(alias.pathSetting(it.key())) && QDir::isRelativePath(value))
            value = alias.pathSetting(it.key());
        parts << QStringLiteral("%1=%2").arg(it.key(), value);
    }
    return parts.join(QStringLiteral(", "));
}

// The engine's own words on one line: some end theirs with a line of codes.
QString engineText(const QSqlError &error)
{
    const QString text = error.databaseText().simplified();
    return text.isEmpty() ? error.text().simplified() : text;
}

QString qtTypeName(const QSqlField &field)
{
    QString name;
    switch (field.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        name = QStringLiteral("texto");
        if (field.length() > 0)
            name += QStringLiteral("(%1)").arg(field.length());
        return name;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return QStringLiteral("inteiro");
    case QMetaType::Double:
    case QMetaType::Float: return QStringLiteral("número");
    case QMetaType::QDate: return QStringLiteral("data");
    case QMetaType::QDateTime: return QStringLiteral("data e hora");
    case QMetaType::QTime: return QStringLiteral("hora");
    case QMetaType::Bool: return QStringLiteral("lógico");
    default: return QString::fromLatin1(field.metaType().name());
    }
}

// What a table holds, read as a run reads: through the driver's own cursor.
struct TableReading {
    bool readable = false;
    QString problem;
    QSet<QString> columns; // upper case
    qint64 rows = -1;
};

TableReading readTable(HostDatabase &database, const QString &table, const QStringList &wanted)
{
    TableReading reading;
    const HostDriver &driver = database.driver();
    try {
        const QString sql = QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table);
        const auto cursor = driver.execute(database.connection(), sql, {});
        reading.readable = true;
        for (const QString &column : wanted) {
            if (cursor->columnIndex(column) >= 0)
                reading.columns.insert(column);
        }
    } catch (const ReportError &e) {
        reading.problem = e.message().simplified();
        return reading;
    }
    try {
        const auto count =
            driver.execute(database.connection(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table), {});
        if (count->next())
            reading.rows = qint64(count->number(0));
    } catch (const ReportError &) {
        // The count only informs; the table was read.
    }
    return reading;
}

// Column name (upper case) -> type text, as far as the engine tells it.
// SQLite keeps the declared type only in its catalog; Qt reads it as text or number.
QHash<QString, QString> columnTypes(const QSqlDatabase &db, const QString &table)
{
    QHash<QString, QString> types;
    if (db.driver()->dbmsType() == QSqlDriver::SQLite) {
        QSqlQuery info(db);
        if (info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            while (info.next()) {
                const QString declared = info.value(2).toString().trimmed();
                types.insert(info.value(1).toString().toUpper(),
                             declared.isEmpty() ? QStringLiteral("sem tipo") : declared.toUpper());
            }
        }
        if (!types.isEmpty())
            return types;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table))) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            types.insert(record.fieldName(i).toUpper(), qtTypeName(record.field(i)));
    }
    return types;
}

const AliasCheck::Table *findTable(const std::vector<AliasCheck::Table> &tables, const char *name)
{
    const auto it = std::find_if(tables.begin(), tables.end(),
                                 [name](const AliasCheck::Table &t) { return t.name == QLatin1String(name); });
    return it == tables.end() ? nullptr : &*it;
}

// Unqualified names found in more than one of the statement's tables.
QStringList ambiguousNames(const std::vector<AliasCheck::Table> &tables, const StatementTables &statement)
{
    QStringList found;
    if (statement.reader == Reader::Taxes)
        return found;
    for (const char *name : HostSchema::unqualifiedColumns()) {
        QStringList holders;
        for (const HostSchema::Table *t : statement.tables) {
            const AliasCheck::Table *table = findTable(tables, t->name);
            if (table && std::any_of(table->columns.begin(), table->columns.end(), [name](const auto &c) {
                    return c.present && c.name == QLatin1String(name);
                }))
                holders << QString::fromLatin1(t->name);
        }
        if (holders.size() > 1)
            found << QStringLiteral("coluna %1 em mais de uma tabela da %2 (%3)")
                         .arg(QLatin1String(name), QLatin1String(statement.name), holders.join(QStringLiteral(", ")));
    }
    return found;
}

bool complete(const AliasCheck::Table *table)
{
    return table && table->present && table->problem.isEmpty() && table->missingColumns().isEmpty();
}

QString rowsText(qint64 rows)
{
    if (rows < 0)
        return QStringLiteral("linhas não contadas");
    return rows == 1 ? QStringLiteral("1 linha") : QStringLiteral("%1 linhas").arg(QLocale().toString(rows));
}

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Tries a write that would change no row even if it were allowed, inside a
// transaction that is rolled back either way.
void probeWrite(HostDatabase &database, AliasCheck &check)
{
    const AliasCheck::Table *target = nullptr;
    for (const AliasCheck::Table &t : check.tables) {
        if (t.present && t.problem.isEmpty()
            && std::any_of(t.columns.begin(), t.columns.end(), [](const auto &c) { return c.present; })) {
            target = &t;
            break;
        }
    }
    if (!target) {
        check.readOnly = AliasCheck::ReadOnly::Unknown;
        check.readOnlyDetail = QStringLiteral("nenhuma tabela para a tentativa de gravação");
        return;
    }
    const auto column =
        std::find_if(target->columns.begin(), target->columns.end(), [](const auto &c) { return c.present; });
    QSqlDatabase db = database.connection();
    // Without a transaction to roll back, even a write that changes no row
    // could fire an engine's statement trigger: then nothing is tried.
    if (!db.driver()->hasFeature(QSqlDriver::Transactions) || !db.transaction()) {
        check.readOnly = AliasCheck::ReadOnly::Unknown;
        check.readOnlyDetail = QStringLiteral("o driver não abre transações; a tentativa de gravação não foi feita");
        return;
    }
    bool refused = false;
    {
        QSqlQuery query(db);
        refused = !query.exec(QStringLiteral("UPDATE %1 SET %2 = %2 WHERE 1 = 0").arg(target->name, column->name));
        if (refused)
            check.readOnlyDetail = engineText(query.lastError());
    }
    db.rollback();
    if (refused) {
        check.readOnly = AliasCheck::ReadOnly::Confirmed;
        check.readOnlyDetail = QStringLiteral("a tentativa de gravação foi recusada: %1").arg(check.readOnlyDetail);
    } else {
        check.readOnly = AliasCheck::ReadOnly::Writable;
        check.readOnlyDetail = QStringLiteral("o banco de dados aceitou um UPDATE em %1 (desfeito, nenhuma linha "
                                              "alterada)")
                                   .arg(target->name);
    }
}

void tryStatements(HostDatabase &database, AliasCheck &check)
{
    for (const StatementTables &s : statementTables()) {
        AliasCheck::Statement statement;
        statement.name = QString::fromLatin1(s.name);
        statement.tried =
            std::all_of(s.tables.begin(), s.tables.end(),
                        [&check](const HostSchema::Table *t) { return complete(findTable(check.tables, t->name)); })
            && ambiguousNames(check.tables, s).isEmpty();
        if (statement.tried) {
            try {
                if (s.reader == Reader::Taxes) {
                    TaxTable(database).open();
                } else {
                    SourceQuery query(database);
                    // An empty period: the engine parses and plans the whole statement, returns no row.
                    const QDate day = CalendarDate::epoch();
                    query.open(s.reader == Reader::Sales ? Movement::Sales : Movement::Purchases, day.addDays(1), day);
                    query.close();
                }
            } catch (const ReportError &e) {
                statement.problem = e.message().trimmed();
            }
        }
        check.statements.push_back(statement);
    }
}

} // namespace

QStringList AliasCheck::Table::missingColumns() const
{
    QStringList missing;
    for (const Column &c : columns) {
        if (!c.present)
            missing << c.name;
    }
    return missing;
}

AliasCheck AliasCheck::run(const QString &aliasName)
{
    AliasCheck check;
    check.aliasName = aliasName;
    try {
        const AliasDefinition alias = AliasRegistry::find(aliasName);
        check.aliasFile = alias.file;
        check.driver = alias.driver;
        check.target = describeTarget(alias);
        // No prompt: a check never asks for a password.
        HostDatabase database(alias, CredentialPrompt());
        AliasCheck examined = examine(database);
        examined.aliasName = aliasName;
        return examined;
    } catch (...) {
        check.connectionError = currentFailureMessage();
    }
    return check;
}

AliasCheck AliasCheck::examine(HostDatabase &database)
{
    AliasCheck check;
    check.aliasName = database.alias().name;
    check.aliasFile = database.alias().file;
    check.driver = database.alias().driver;
    check.target = describeTarget(database.alias());
    const QSqlDatabase db = database.connection();
    QSet<QString> catalog;
    for (const QString &name : db.tables())
        catalog.insert(name.section(QLatin1Char('.'), -1).toUpper());

    // Every table the two statements and the tax lookup read, with the
    // columns they name; the tax table's are all the ones start-up asks for.
    for (const HostSchema::Table &needed : HostSchema::tables()) {
        Table table;
        table.name = QString::fromLatin1(needed.name);
        table.role = QString::fromLatin1(needed.role);
        QStringList wanted = needed.columnNames();
        for (const char *name : HostSchema::unqualifiedColumns()) {
            if (!wanted.contains(QLatin1String(name)))
                wanted << QString::fromLatin1(name);
        }
        const TableReading reading = readTable(database, table.name, wanted);
        // Engines word a missing table differently: the catalog tells a
        // missing table from one that is there but cannot be read.
        table.present = reading.readable || catalog.contains(table.name);
        if (table.present && !reading.readable)
            table.problem = reading.problem;
        table.rows = reading.rows;
        if (reading.readable) {
            try {
                table.notes = database.driver().tableNotes(db, table.name);
            } catch (const ReportError &e) {
                table.notes << e.message().simplified();
            }
        }
        const QHash<QString, QString> types =
            reading.readable ? columnTypes(db, table.name) : QHash<QString, QString>();
        for (const QString &column : wanted) {
            const bool needs = needed.column(column) != nullptr;
            // Unqualified names the table has without needing them count for ambiguity.
            if (needs || reading.columns.contains(column))
                table.columns.push_back(
                    {column, reading.columns.contains(column), types.value(column, QStringLiteral("?"))});
        }
        check.tables.push_back(std::move(table));
    }

    for (const StatementTables &s : statementTables()) {
        for (const QString &a : ambiguousNames(check.tables, s))
            check.ambiguities.push_back(a);
    }

    probeWrite(database, check);
    tryStatements(database, check);
    return check;
}

QStringList AliasCheck::faults() const
{
    QStringList out;
    if (!connectionError.isEmpty()) {
        out << QStringLiteral("o alias não pôde ser aberto");
        return out;
    }
    for (const Table &t : tables) {
        if (!t.present)
            out << QStringLiteral("tabela %1").arg(t.name);
        else if (!t.problem.isEmpty())
            out << QStringLiteral("tabela %1 não pôde ser lida").arg(t.name);
        else
            for (const QString &c : t.missingColumns())
                out << QStringLiteral("coluna %1.%2").arg(t.name, c);
    }
    for (const QString &a : ambiguities)
        out << a;
    for (const Statement &s : statements) {
        if (s.tried && !s.problem.isEmpty())
            out << QStringLiteral("%1 recusada pelo banco de dados").arg(s.name);
    }
    if (readOnly == ReadOnly::Writable)
        out << QStringLiteral("conexão que aceita gravações (deve ser somente leitura)");
    else if (readOnly == ReadOnly::Unknown)
        out << QStringLiteral("não foi possível confirmar que a conexão é somente leitura");
    return out;
}

bool AliasCheck::canRun() const { return faults().isEmpty() && readOnly == ReadOnly::Confirmed; }

QString AliasCheck::text(Detail detail) const
{
    QStringList lines;
    const auto conclusion = [this, &lines] {
        const QStringList missing = faults();
        if (missing.isEmpty()) {
            lines << QStringLiteral("O relatório pode ser gerado.");
            return;
        }
        lines << QStringLiteral("O relatório não pode ser gerado. Falta resolver:");
        for (const QString &m : missing)
            lines << QStringLiteral("  - ") + m;
    };

    if (detail == Detail::Brief) {
        lines << QStringLiteral("Verificação do alias \"%1\" (%2, %3):").arg(aliasName, driver, target);
        for (const Table &t : tables) {
            QString state;
            if (!t.present)
                state = QStringLiteral("ausente");
            else if (!t.problem.isEmpty())
                state = QStringLiteral("ilegível");
            else if (!t.missingColumns().isEmpty())
                state = QStringLiteral("faltam as colunas ") + t.missingColumns().join(QStringLiteral(", "));
            else
                state = rowsText(t.rows);
            lines << QStringLiteral("%1: %2").arg(t.name, state);
        }
        conclusion();
        return lines.join(QLatin1Char('\n'));
    }

    lines << QStringLiteral("Alias \"%1\"").arg(aliasName)
            + (aliasFile.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(aliasFile));
    if (!connectionError.isEmpty()) {
        if (!driver.isEmpty())
            lines << QStringLiteral("Driver: %1").arg(driver);
        lines << QString() << QStringLiteral("Não foi possível abrir o alias:") << connectionError << QString();
        conclusion();
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    lines << QStringLiteral("Driver: %1").arg(driver) << QStringLiteral("Banco de dados: %1").arg(target);

    for (const Table &t : tables) {
        lines << QString();
        if (!t.present) {
            lines << QStringLiteral("Tabela %1 (%2): ausente").arg(t.name, t.role);
            continue;
        }
        lines << QStringLiteral("Tabela %1 (%2): %3").arg(t.name, t.role, rowsText(t.rows));
        if (!t.problem.isEmpty()) {
            lines << QStringLiteral("  não pôde ser lida: %1").arg(t.problem);
            continue;
        }
        for (const Column &c : t.columns)
            lines << QStringLiteral("  %1 %2").arg(c.name, -12).arg(c.present ? c.type : QStringLiteral("ausente"));
        for (const QString &note : t.notes)
            lines << QStringLiteral("  nota: %1").arg(note);
    }
    lines << QString();

    switch (readOnly) {
    case ReadOnly::Confirmed: lines << QStringLiteral("Somente leitura: sim (%1)").arg(readOnlyDetail); break;
    case ReadOnly::Writable: lines << QStringLiteral("Somente leitura: NÃO (%1)").arg(readOnlyDetail); break;
    case ReadOnly::Unknown: lines << QStringLiteral("Somente leitura: não verificado (%1)").arg(readOnlyDetail); break;
    }
    for (const Statement &s : statements) {
        if (!s.tried)
            lines << QStringLiteral("%1: não verificada (suas tabelas têm problemas)").arg(capitalised(s.name));
        else if (s.problem.isEmpty())
            lines << QStringLiteral("%1: aceita").arg(capitalised(s.name));
        else
            lines << QStringLiteral("%1: recusada: %2").arg(capitalised(s.name), s.problem);
    }
    lines << QString();
    conclusion();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString AliasCheck::withFindings(const QString &message, HostDatabase &database)
{
    return message + QStringLiteral("\n\n") + examine(database).text(Detail::Brief);
}
