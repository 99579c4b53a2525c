#pragma once

#include "selection.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The host database as the report reads it: the tables, the columns it names
// and their kinds, the keys it joins by, each movement's tables and date, and
// the two statements. Whatever names a host table or column takes it from
// here: the statements, the alias check, the copy of a Paradox folder, the
// split of a long period, the tax table, the demo's and the tests' tables.
namespace HostSchema {

// A column's kind as the business's programs declare it: what the tests' and
// the demo's tables declare, and what their Paradox tables are written as.
enum class Kind {
    Integer,
    Text,   // up to `size` characters
    Number, // a float: quantities and rates
    Money,  // a float holding an amount (a Paradox Money field)
    Date,
    Memo, // a text kept apart from the record (a Paradox Memo); `size` characters on an SQL engine
};

struct Column {
    const char *name;
    Kind kind;
    int size = 0;
    bool nullTestOnly = false; // the statements only ask whether it IS NULL
};

struct Table {
    const char *name;
    const char *role;                 // what it holds, in the user's words
    std::vector<Column> columns;      // the report's, in the host's order
    std::vector<const char *> key;    // a row's own key (unique); none for items and taxes
    const char *header = nullptr;     // items: the table of their documents, joined by its key
    const char *dateColumn = nullptr; // documents: the date a period selects them by
    const char *lookup = nullptr;     // looked up by this column (indexed): a product's tax rows
    bool readEveryRun = false;        // read whatever the movement: products and taxes

    const Column *column(const QString &columnName) const;
    QStringList columnNames() const;
    // The columns a row joins by: its own key, or for items their header's.
    std::vector<const char *> joinKey() const;
};

// Every table, documents before their items, products and taxes last.
const std::vector<Table> &tables();
// The table of that name, whatever its case; null for none.
const Table *find(const QString &name);

// A movement's documents, their items, and the product register, in the
// order the statement's FROM names them: items, documents, products.
const Table &documents(Movement movement);
const Table &items(Movement movement);
const Table &products();
const Table &taxes();
std::vector<const Table *> statementTables(Movement movement);

// The statement's text as sent to the engine: :data1 and :data2 are the
// period's first and last day.
QString statement(Movement movement);
// Names the statements use without a table: each must belong to exactly one
// of a statement's tables, or the engine calls it ambiguous.
const std::vector<const char *> &unqualifiedColumns();
// The column the statements order by: ACADPROD's product name.
const char *orderColumn();

// The tax lookup: a product's tax rows are those whose product column
// equals its code; the first one's text decides the substitution tax.
struct TaxLookup {
    const char *product; // in the tax table, the product's code
    const char *state;   // the state a row applies to
    const char *text;    // the tax treatment, "Subst. Tributária"
};
const TaxLookup &taxLookup();

// Where a result column's value comes from, "TABLE.COLUMN", to tell the user.
QString origin(Movement movement, const QString &resultColumn);
// The items' columns the statement sums, in words: "QUANTIDADE, VL_TOTAL ou VL_ICMS".
QString summedColumns(Movement movement);

// How a CREATE TABLE for a copy of the host's tables is written: the tests'
// fixtures and the demo database.
struct TableStyle {
    QString real = QStringLiteral("REAL"); // a server's DOUBLE PRECISION
    bool primaryKey = false;               // the table's own key as its PRIMARY KEY
    bool keysNotNull = false;              // key, join and lookup columns NOT NULL
    QString first;                         // a column before the report's (a row number the tests keep)
    // Columns the report does not read, each placed after the named one.
    std::vector<std::pair<const char *, QString>> after;
};
QString createTable(const Table &table, const TableStyle &style = {});
// CREATE INDEX TABLE_COLUMN_... ON TABLE (COLUMN, ...)
QString createIndex(const Table &table, const std::vector<const char *> &columns);

} // namespace HostSchema
