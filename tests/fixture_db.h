#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

// A small host database in a temporary folder, with an alias file naming it
// "TAVORIN". Each test builds just the rows its behaviour needs.
class FixtureDatabase
{
public:
    explicit FixtureDatabase(bool withSchema = true)
    {
        m_path = m_dir.filePath(QStringLiteral("host.db"));
        m_aliases = m_dir.filePath(QStringLiteral("aliases.ini"));
        writeAliases(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n"));
        qputenv("PAVESSA_ALIASES", m_aliases.toLocal8Bit());
        if (withSchema)
            createSchema();
    }
    ~FixtureDatabase() { QSqlDatabase::removeDatabase(connectionName()); }

    QString path() const { return m_path; }
    QString aliasFile() const { return m_aliases; }
    QString dir() const { return m_dir.path(); }

    void writeAliases(const QString &text)
    {
        QFile f(m_aliases);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QLatin1Char('\n') + sql));
    }

    void createSchema()
    {
        exec(QStringLiteral("CREATE TABLE VENDDEVO (CONTROLE INTEGER PRIMARY KEY, CFOP VARCHAR(6), DT_EMISS DATE, OBSERV1 VARCHAR(60))"));
        exec(QStringLiteral("CREATE TABLE VENDITEM (CONTROLE INTEGER, COD_PRODUTO VARCHAR(20), QUANTIDADE REAL, VL_TOTAL REAL,"
                            " PERC_ICMS REAL, BASE_ICMS REAL, VL_ICMS REAL, EDITA VARCHAR(1))"));
        exec(QStringLiteral("CREATE TABLE LCOMPRAS (NRO_NOTA INTEGER, SER_NOTA VARCHAR(3), COD_FORNEC INTEGER, CFOP VARCHAR(6), DT_ENTRA DATE)"));
        exec(QStringLiteral("CREATE TABLE COMPITEM (NRO_NOTA INTEGER, SER_NOTA VARCHAR(3), COD_FORNEC INTEGER, COD_PRODUTO VARCHAR(20),"
                            " QUANTIDADE REAL, VL_TOTAL REAL, PERC_ICMS REAL, VL_ICMS REAL)"));
        exec(QStringLiteral("CREATE TABLE ACADPROD (CODIGO VARCHAR(20), NOME VARCHAR(60), NCM VARCHAR(20), PERC_PIS REAL, PERC_COFINS REAL)"));
        exec(QStringLiteral("CREATE TABLE APRDTRIB (COD_PROD VARCHAR(20), UF VARCHAR(2), PERC_ICM REAL, PERC_ICM1 REAL, REDU_ICM REAL,"
                            " COD_STRIB VARCHAR(3), CLASS_IPI VARCHAR(12), PERC_IPI REAL, CLAS_FISC VARCHAR(2), OBSERVAC VARCHAR(50),"
                            " TRIBUTO VARCHAR(21))"));
        exec(QStringLiteral("CREATE INDEX APRDTRIB_COD_PROD ON APRDTRIB (COD_PROD)"));
    }

    void addProduct(const QString &code, const QString &name, const QString &ncm = QStringLiteral("1701.99.00"),
                    double pis = 1.65, double cofins = 7.6)
    {
        exec(QStringLiteral("INSERT INTO ACADPROD VALUES (?, ?, ?, ?, ?)"), {code, name, ncm, pis, cofins});
    }

    void addTax(const QString &code, const QString &uf, const QString &tributo)
    {
        exec(QStringLiteral("INSERT INTO APRDTRIB (COD_PROD, UF, TRIBUTO) VALUES (?, ?, ?)"), {code, uf, tributo});
    }

    // One sales document with one item; returns its CONTROLE.
    int addSale(const QVariant &date, const QString &cfop, const QString &code, const QVariant &quantity,
                const QVariant &total, double icmsRate = 18, const QVariant &base = QVariant(),
                const QVariant &icms = QVariant(), const QVariant &edita = QVariant(),
                const QVariant &observ1 = QVariant())
    {
        const int controle = ++m_documents;
        exec(QStringLiteral("INSERT INTO VENDDEVO VALUES (?, ?, ?, ?)"), {controle, cfop, date, observ1});
        addSaleItem(controle, code, quantity, total, icmsRate, base, icms, edita);
        return controle;
    }

    void addSaleItem(int controle, const QString &code, const QVariant &quantity, const QVariant &total,
                     double icmsRate = 18, const QVariant &base = QVariant(), const QVariant &icms = QVariant(),
                     const QVariant &edita = QVariant())
    {
        exec(QStringLiteral("INSERT INTO VENDITEM VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {controle, code, quantity, total, icmsRate, base.isValid() ? base : total,
              icms.isValid() ? icms : QVariant(total.toDouble() * icmsRate / 100), edita});
    }

    void addPurchase(const QVariant &date, const QString &cfop, const QString &code, double quantity,
                     double total, double icmsRate = 12)
    {
        const int nota = ++m_documents;
        exec(QStringLiteral("INSERT INTO LCOMPRAS VALUES (?, '1', 77, ?, ?)"), {nota, cfop, date});
        exec(QStringLiteral("INSERT INTO COMPITEM VALUES (?, '1', 77, ?, ?, ?, ?, ?)"),
             {nota, code, quantity, total, icmsRate, total * icmsRate / 100});
    }

    // Lets go of the fixture's own (writable) connection before the program opens the file.
    void release()
    {
        if (QSqlDatabase::contains(connectionName()))
            QSqlDatabase::database(connectionName(), false).close();
    }

    QByteArray hash() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private:
    QString connectionName() const { return QStringLiteral("fixture-") + m_path; }
    QSqlDatabase db()
    {
        if (!QSqlDatabase::contains(connectionName())) {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
            d.setDatabaseName(m_path);
            // Fixtures are rebuilt every run: no need to wait for the disk.
            QSqlQuery(QStringLiteral("PRAGMA synchronous = OFF"), QSqlDatabase::database(connectionName()));
        }
        QSqlDatabase d = QSqlDatabase::database(connectionName());
        return d;
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_aliases;
    int m_documents = 0;
};
