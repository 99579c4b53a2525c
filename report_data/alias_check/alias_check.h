#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class HostDatabase;

// What an administrator needs to know before anyone runs the report on an
// alias: which database it opens, whether every table and column the report
// reads is there, how many rows each table holds, whether the two statements
// and the tax table are accepted, and whether the connection refuses writes.
// Examining reads only: the write probe changes no row and is rolled back.
class AliasCheck
{
public:
    struct Column {
        QString name;
        bool present = false;
        QString type; // as the engine declares it, or as Qt reads it
    };
    struct Table {
        QString name;
        QString role; // what the table holds, in words
        bool present = false;
        std::vector<Column> columns;
        qint64 rows = -1;  // -1 when it could not be counted
        QString problem;   // the engine's answer when the table could not be read
        QStringList notes; // what does not stop a report but is worth knowing
        QStringList missingColumns() const;
    };
    enum class ReadOnly { Confirmed, Writable, Unknown };
    struct Statement {
        QString name;
        bool tried = false; // not tried while its tables are incomplete
        QString problem;    // empty when accepted
    };

    // Opens the alias as a run would, without asking for a password (a
    // password must come from the engine's own sources), and examines it.
    static AliasCheck run(const QString &aliasName);
    // Examines a connection that is already open.
    static AliasCheck examine(HostDatabase &database);

    // Whether a report can run: connected, every table and column there, both
    // statements and the tax table accepted, and the connection read only.
    bool canRun() const;
    // What stops a report, one short Portuguese phrase each.
    QStringList faults() const;

    enum class Detail { Full, Brief };
    // The Portuguese report: Full lists every column with its type (the
    // batch command), Brief one line per table (the window's error box).
    QString text(Detail detail = Detail::Full) const;

    // A start-up failure's message with the findings on `database` below it.
    static QString withFindings(const QString &message, HostDatabase &database);

    QString aliasName;
    QString aliasFile;
    QString driver;
    QString target;          // the database opened, in words
    QString connectionError; // non-empty when the alias could not be opened
    std::vector<Table> tables;
    std::vector<QString> ambiguities; // unqualified names found in more than one table
    std::vector<Statement> statements;
    ReadOnly readOnly = ReadOnly::Unknown;
    QString readOnlyDetail;
};
