/*
 * Lets a test describe Paradox tables in SQL: exec() and hostTables() fill a scratch SQLite file,
 * and write() converts that file into a folder of tables. The folder has no tables until write()
 * has run, and rows added later reach it only through another write(). Both live in one temporary
 * directory that goes away with the fixture.
 */
#pragma once

#include "host_schema.h"
#include "paradox_writer.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include "paradox_field_types.h"

// Paradox tables for a test: rows go into a scratch SQLite file, and
// write() turns every table of it into NAME.DB (and NAME.MB) in folder().
class ParadoxFixture
{
public:
    // The object's address in the name keeps fixtures that are alive together on separate
    // connections.
    ParadoxFixture() : m_connection(QStringLiteral("paradox-fixture-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("rows.db")));
        // Scratch rows: no need to wait for the disk.
        if (db.open())
            QSqlQuery(QStringLiteral("PRAGMA synchronous = OFF"), db);
    }
    // Runs before m_dir is destroyed, so the SQLite file is closed by the time its directory is
    // deleted.
    ~ParadoxFixture() { QSqlDatabase::removeDatabase(m_connection); }

    QString folder() const { return m_dir.filePath(QStringLiteral("tables")); }
    QString file(const QString &name) const { return QDir(folder()).filePath(name); }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        // A failed check returns from exec() alone: the test is marked failed, but the caller
        // carries on.
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QLatin1Char('\n') + sql));
    }

    void write(const QList<ParadoxColumnType> &types = {}, const QString &codePage = QStringLiteral("CP850"),
               int codePageNumber = 850)
    {
        // Closed so that this connection does not hold the file while the writer reads it.
        QSqlDatabase::database(m_connection).close();
        // Clears what an earlier write() left, so no old table remains beside the new ones.
        QDir(folder()).removeRecursively();
        try {
            writeParadoxFolder(m_dir.filePath(QStringLiteral("rows.db")), folder(), codePage, codePageNumber, types);
        } catch (const std::exception &e) {
            // Returns with the connection closed; the next exec() opens it again through
            // QSqlDatabase::database().
            QFAIL(e.what());
        }
        QSqlDatabase db = QSqlDatabase::database(m_connection);
        if (db.open())
            QSqlQuery(QStringLiteral("PRAGMA synchronous = OFF"), db);
    }

    // The host tables with a few rows: what a report run reads.
    void hostTables(int documents = 3)
    {
        for (const HostSchema::Table *table :
             {&HostSchema::products(), &HostSchema::taxes(), &HostSchema::documents(Movement::Sales),
              &HostSchema::items(Movement::Sales)})
            exec(HostSchema::createTable(*table));
        exec(QStringLiteral("INSERT INTO ACADPROD VALUES ('1', 'Açúcar Cristal Mourão 1kg', '1701.99.00', 1.65, 7.6)"));
        exec(QStringLiteral("INSERT INTO APRDTRIB (COD_PROD, UF, TRIBUTO) VALUES ('1', 'SP', 'Tributado')"));
        // The default of 3 gives one document of each sort: the first without a note, the second
        // cancelled, the third with the long note.
        for (int d = 1; d <= documents; ++d) {
            // Cancelled documents carry a note, one of them longer than a shared memo block holds.
            const QVariant note = d % 3 == 0 ? QVariant(QString(3000, QLatin1Char('x')))
                : d % 3 == 2                 ? QVariant(QStringLiteral("CANCELADA - ERRO DE DIGITAÇÃO"))
                                             : QVariant();
            // Months run through 2011 and wrap: document 12 is dated 2011-12-10 and document 13 is
            // 2011-01-10 again.
            exec(QStringLiteral("INSERT INTO VENDDEVO VALUES (?, '5.102', ?, ?)"),
                 {d, QStringLiteral("2011-%1-10").arg(1 + (d - 1) % 12, 2, 10, QLatin1Char('0')), note});
            // The tax is 18% of the total: document 3 has 30.00 and 5.40.
            exec(QStringLiteral("INSERT INTO VENDITEM VALUES (?, '1', 1, ?, 18, ?, ?, NULL)"),
                 {d, d * 10.0, d * 10.0, d * 1.8});
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_connection;
};
