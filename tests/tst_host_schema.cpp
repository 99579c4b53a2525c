#include "host_schema.h"
#include "source_query.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(Movement)

// The description of the host database and the statements built from it.
class TestHostSchema : public QObject
{
    Q_OBJECT

private slots:
    // The engines, and the business's own checks of the figures, have seen
    // these exact bytes: any change, even of a space, is a change of the
    // program's behaviour and must show here.
    void statementTextIsPinned_data()
    {
        QTest::addColumn<Movement>("movement");
        QTest::addColumn<QByteArray>("sha256");
        QTest::addColumn<int>("bytes");
        QTest::newRow("vendas") << Movement::Sales
                                << QByteArray("986af7e4c2e8df33f6fd12319d8708183c57463966d35a14b3d2372f128fe409")
                                << 649;
        QTest::newRow("compras") << Movement::Purchases
                                 << QByteArray("41af90c158533c3654a9f9fc414417fb7fdc18d1272a600a4b31915ada4071c8")
                                 << 680;
    }
    void statementTextIsPinned()
    {
        QFETCH(Movement, movement);
        QFETCH(QByteArray, sha256);
        QFETCH(int, bytes);
        const QByteArray text = SourceQuery::statement(movement).toUtf8();
        QCOMPARE(text.size(), bytes);
        QCOMPARE(text.count('\n'), 16); // 17 lines, no line break after the last
        QCOMPARE(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex(), sha256);
    }

    // The statement and the description say the same: the tables it reads,
    // in its FROM order, every column it names, the names it leaves without
    // a table, the period's date, the join and the IS NULL tests. A change
    // of one without the other would make the alias check, the Paradox copy
    // or the split read other columns than the statement.
    void statementMatchesTheDescription_data()
    {
        QTest::addColumn<Movement>("movement");
        QTest::newRow("vendas") << Movement::Sales;
        QTest::newRow("compras") << Movement::Purchases;
    }
    void statementMatchesTheDescription()
    {
        QFETCH(Movement, movement);
        const QString text = HostSchema::statement(movement);
        const QStringList lines = text.split(QLatin1Char('\n'));
        const qsizetype from = lines.indexOf(QStringLiteral("from"));
        const qsizetype where = lines.indexOf(QStringLiteral("where"));
        QVERIFY(from > 0 && where > from);

        QHash<QString, const HostSchema::Table *> aliases;
        QStringList fromTables, describedTables;
        for (qsizetype i = from + 1; i < where; ++i) {
            const QStringList parts =
                lines[i].chopped(lines[i].endsWith(QLatin1Char(',')) ? 1 : 0).split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 2);
            const HostSchema::Table *table = HostSchema::find(parts[0]);
            QVERIFY2(table, qPrintable(parts[0]));
            aliases.insert(parts[1], table);
            fromTables << parts[0];
        }
        for (const HostSchema::Table *table : HostSchema::statementTables(movement))
            describedTables << QLatin1String(table->name);
        QCOMPARE(fromTables, describedTables);

        // Every TABLE.COLUMN is a described column of that table.
        const QRegularExpression qualified(QStringLiteral("\\b([A-Z]{2})\\.([A-Z_0-9]+)\\b"));
        for (const QRegularExpressionMatch &m : qualified.globalMatch(text)) {
            const HostSchema::Table *table = aliases.value(m.captured(1));
            QVERIFY2(table, qPrintable(m.captured(0)));
            QVERIFY2(table->column(m.captured(2)), qPrintable(m.captured(0)));
        }

        // The names without a table: the described ones, and the result's
        // own name the rows are ordered by.
        QCOMPARE(lines.last(), QStringLiteral("ORDER BY %1").arg(QLatin1String(HostSchema::orderColumn())));
        QVERIFY(HostSchema::products().column(QLatin1String(HostSchema::orderColumn())));
        QString body = lines.mid(0, lines.size() - 1).join(QLatin1Char('\n'));
        body.remove(QRegularExpression(QStringLiteral("\\bAS [A-Z_]+")));
        body.remove(qualified);
        QSet<QString> bare, expected;
        for (const QRegularExpressionMatch &m :
             QRegularExpression(QStringLiteral("\\b[A-Z][A-Z_0-9]+\\b")).globalMatch(body)) {
            for (const HostSchema::Table *table : HostSchema::statementTables(movement)) {
                if (table->column(m.captured(0)))
                    bare.insert(m.captured(0));
            }
        }
        for (const char *name : HostSchema::unqualifiedColumns())
            expected.insert(QLatin1String(name));
        QCOMPARE(bare, expected);

        const HostSchema::Table &documents = HostSchema::documents(movement);
        const HostSchema::Table &items = HostSchema::items(movement);
        const QString document = aliases.key(&documents), item = aliases.key(&items);
        QVERIFY(text.contains(
            QStringLiteral("and %1.%2 >=:data1 AND %1.%2<=:data2").arg(document, QLatin1String(documents.dateColumn))));
        QCOMPARE(QLatin1String(items.header), QLatin1String(documents.name));
        QVERIFY(!items.joinKey().empty());
        for (const char *key : items.joinKey())
            QVERIFY2(text.contains(QStringLiteral("%1.%3 = %2.%3").arg(item, document, QLatin1String(key))), key);
        for (const HostSchema::Table *table : {&documents, &items}) {
            for (const HostSchema::Column &column : table->columns) {
                const QString name = QStringLiteral("%1.%2").arg(aliases.key(table), QLatin1String(column.name));
                const bool onlyNullTest = text.count(name) == 1 && text.contains(name + QStringLiteral(" IS NULL"));
                QVERIFY2(onlyNullTest == column.nullTestOnly, qPrintable(name));
            }
        }
    }

    // Where a value the report could not read came from, and what the
    // engine summed, as the warnings name them.
    void originsOfTheResultColumns_data()
    {
        QTest::addColumn<Movement>("movement");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("origin");
        QTest::newRow("vendas: data") << Movement::Sales << "DT_EMISS"
                                      << "VENDDEVO.DT_EMISS";
        QTest::newRow("compras: data de entrada") << Movement::Purchases << "DT_EMISS"
                                                  << "LCOMPRAS.DT_ENTRA";
        QTest::newRow("vendas: base do ICMS") << Movement::Sales << "BASE_ICMS"
                                              << "VENDITEM.BASE_ICMS";
        QTest::newRow("compras: base do ICMS é o total") << Movement::Purchases << "BASE_ICMS"
                                                         << "COMPITEM.VL_TOTAL";
        QTest::newRow("compras: alíquota do PIS") << Movement::Purchases << "ALIQ_PIS"
                                                  << "ACADPROD.PERC_PIS";
        QTest::newRow("vendas: CFOP") << Movement::Sales << "CFOP"
                                      << "VENDDEVO.CFOP";
    }
    void originsOfTheResultColumns()
    {
        QFETCH(Movement, movement);
        QFETCH(QString, column);
        QFETCH(QString, origin);
        QCOMPARE(HostSchema::origin(movement, column), origin);
    }
    void summedColumns()
    {
        QCOMPARE(HostSchema::summedColumns(Movement::Sales),
                 QStringLiteral("QUANTIDADE, VL_TOTAL, BASE_ICMS ou VL_ICMS"));
        QCOMPARE(HostSchema::summedColumns(Movement::Purchases), QStringLiteral("QUANTIDADE, VL_TOTAL ou VL_ICMS"));
    }

    // The tables the tests and the demo create, as each asks for them.
    void createTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QString>("real");
        QTest::addColumn<QString>("sql");
        QTest::newRow("documents keyed by one number")
            << "VENDDEVO" << true << "REAL"
            << "CREATE TABLE VENDDEVO (CONTROLE INTEGER NOT NULL PRIMARY KEY, CFOP VARCHAR(6), DT_EMISS DATE, "
               "OBSERV1 VARCHAR(60))";
        QTest::newRow("documents keyed by three columns")
            << "LCOMPRAS" << true << "REAL"
            << "CREATE TABLE LCOMPRAS (NRO_NOTA INTEGER NOT NULL, SER_NOTA VARCHAR(3) NOT NULL, COD_FORNEC INTEGER "
               "NOT NULL, CFOP VARCHAR(6), DT_ENTRA DATE, PRIMARY KEY (NRO_NOTA, SER_NOTA, COD_FORNEC))";
        QTest::newRow("items: their documents' key, not their own")
            << "COMPITEM" << true << "DOUBLE PRECISION"
            << "CREATE TABLE COMPITEM (NRO_NOTA INTEGER NOT NULL, SER_NOTA VARCHAR(3) NOT NULL, COD_FORNEC INTEGER "
               "NOT NULL, COD_PRODUTO VARCHAR(20), QUANTIDADE DOUBLE PRECISION, VL_TOTAL DOUBLE PRECISION, "
               "PERC_ICMS DOUBLE PRECISION, VL_ICMS DOUBLE PRECISION)";
        QTest::newRow("taxes, looked up by product")
            << "APRDTRIB" << true << "REAL"
            << "CREATE TABLE APRDTRIB (COD_PROD VARCHAR(20) NOT NULL, UF VARCHAR(2), PERC_ICM REAL, PERC_ICM1 REAL, "
               "REDU_ICM REAL, COD_STRIB VARCHAR(3), CLASS_IPI VARCHAR(12), PERC_IPI REAL, CLAS_FISC VARCHAR(2), "
               "OBSERVAC VARCHAR(50), TRIBUTO VARCHAR(21))";
        QTest::newRow("products without keys")
            << "ACADPROD" << false << "REAL"
            << "CREATE TABLE ACADPROD (CODIGO VARCHAR(20), NOME VARCHAR(60), NCM VARCHAR(20), PERC_PIS REAL, "
               "PERC_COFINS REAL)";
    }
    void createTable()
    {
        QFETCH(QString, table);
        QFETCH(bool, keyed);
        QFETCH(QString, real);
        QFETCH(QString, sql);
        HostSchema::TableStyle style;
        style.real = real;
        style.primaryKey = keyed;
        style.keysNotNull = keyed;
        QCOMPARE(HostSchema::createTable(*HostSchema::find(table), style), sql);
    }
    void createTableWithOtherColumns()
    {
        HostSchema::TableStyle style;
        style.first = QStringLiteral("ID SERIAL PRIMARY KEY");
        style.after = {{"CONTROLE", QStringLiteral("ITEM INTEGER")}, {"EDITA", QStringLiteral("OBS VARCHAR(9)")}};
        QCOMPARE(HostSchema::createTable(HostSchema::items(Movement::Sales), style),
                 QStringLiteral("CREATE TABLE VENDITEM (ID SERIAL PRIMARY KEY, CONTROLE INTEGER, ITEM INTEGER, "
                                "COD_PRODUTO VARCHAR(20), QUANTIDADE REAL, VL_TOTAL REAL, PERC_ICMS REAL, "
                                "BASE_ICMS REAL, VL_ICMS REAL, EDITA VARCHAR(1), OBS VARCHAR(9))"));
        QCOMPARE(HostSchema::createIndex(HostSchema::items(Movement::Purchases),
                                         HostSchema::items(Movement::Purchases).joinKey()),
                 QStringLiteral("CREATE INDEX COMPITEM_NRO_NOTA_SER_NOTA_COD_FORNEC ON COMPITEM "
                                "(NRO_NOTA, SER_NOTA, COD_FORNEC)"));
    }
};

QTEST_GUILESS_MAIN(TestHostSchema)
#include "tst_host_schema.moc"
