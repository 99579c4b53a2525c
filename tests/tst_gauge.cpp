// The progress gauge: its percentage, its clamping, and how often it lets the
// window process events.
#include "gauge.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTest>

namespace {

// Counts the events it is given.
class Receiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ++delivered;
            return true;
        }
        return QObject::event(e);
    }
    int delivered = 0;
};

} // namespace

class TestGauge : public QObject
{
    Q_OBJECT

private slots:
    void percentage_data();
    void percentage();
    void advanceStopsAtMaximum();
    void eventsThrottledInTime();
    void stopRequest();
    void busyCursor();
};

void TestGauge::percentage_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty run") << 0 << 0 << "0%";
    QTest::newRow("start") << 3 << 0 << "0%";
    QTest::newRow("a third, cut down") << 3 << 1 << "33%";
    QTest::newRow("two thirds, cut down") << 3 << 2 << "66%";
    QTest::newRow("almost") << 1000 << 999 << "99%";
    QTest::newRow("done") << 3 << 3 << "100%";
    QTest::newRow("past the maximum") << 10 << 15 << "100%";
    QTest::newRow("below the minimum") << 10 << -5 << "0%";
    QTest::newRow("large run") << 2000000000 << 1000000000 << "50%";
}

void TestGauge::percentage()
{
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(QString, text);

    Gauge gauge;
    gauge.setMaximum(maximum);
    gauge.setPosition(position);
    QCOMPARE(gauge.text(), text);
    QVERIFY(gauge.position() >= 0 && gauge.position() <= gauge.maximum());
}

void TestGauge::advanceStopsAtMaximum()
{
    Gauge gauge;
    gauge.setMaximum(2);
    gauge.setPosition(0);
    for (int i = 0; i < 5; ++i)
        gauge.advance();
    QCOMPARE(gauge.position(), 2);
    QCOMPARE(gauge.text(), QStringLiteral("100%"));

    // A smaller maximum pulls the position down with it.
    gauge.setMaximum(1);
    QCOMPARE(gauge.position(), 1);
}

void TestGauge::eventsThrottledInTime()
{
    Gauge gauge;
    Receiver receiver;

    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    gauge.processEvents();
    QCOMPARE(receiver.delivered, 1);

    // Called again at once, as a fold does after every row: nothing is processed.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    for (int i = 0; i < 1000; ++i)
        gauge.processEvents();
    QCOMPARE(receiver.delivered, 1);

    QTest::qSleep(Gauge::EventInterval + 5);
    gauge.processEvents();
    QCOMPARE(receiver.delivered, 2);
}

void TestGauge::stopRequest()
{
    Gauge gauge;
    QVERIFY(!gauge.stopRequested());
    gauge.requestStop();
    QVERIFY(gauge.stopRequested());
    gauge.clearStop();
    QVERIFY(!gauge.stopRequested());
}

// While the statement runs the program shows a busy cursor, once, and gives
// back the cursor it had.
void TestGauge::busyCursor()
{
    QVERIFY(!QGuiApplication::overrideCursor());
    {
        Gauge gauge;
        gauge.setBusy(true);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        gauge.setBusy(true);
        gauge.setBusy(false);
        QVERIFY(!QGuiApplication::overrideCursor());
        gauge.setBusy(false);
        QVERIFY(!QGuiApplication::overrideCursor());
        gauge.setBusy(true);
    }
    // A gauge destroyed while busy (its window closed) leaves no busy cursor.
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TestGauge)
#include "tst_gauge.moc"
