#include "source_query.h"

#include <QCryptographicHash>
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
                                << QByteArray("986af7e4c2e8df33f6fd12319d8708183c57463966d35a14b3d2372f128fe409") << 649;
        QTest::newRow("compras") << Movement::Purchases
                                 << QByteArray("41af90c158533c3654a9f9fc414417fb7fdc18d1272a600a4b31915ada4071c8") << 680;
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
};

QTEST_GUILESS_MAIN(TestHostSchema)
#include "tst_host_schema.moc"
