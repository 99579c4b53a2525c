// The date editor that can be empty: how typed texts read under regional
// settings, and its drop-down calendar.
#include "date_edit.h"

#include "calendar_date.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestDateEdit : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void emptyEditor();
    void followsLocale();
    void popupOnTodaysMonthInPortuguese();
    void popupShowsItsDate();
    void escapeLeavesEditorAsItWas_data();
    void escapeLeavesEditorAsItWas();
    void pickingADate();
};

void TestDateEdit::parse_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: not a date

    const QString br = QStringLiteral("pt_BR");
    QTest::newRow("slashes") << br << "15/03/2011" << QDate(2011, 3, 15);
    QTest::newRow("digits") << br << "15032011" << QDate(2011, 3, 15);
    QTest::newRow("six digits") << br << "150311" << QDate(2011, 3, 15);
    QTest::newRow("day and month: this year") << br << "1503" << QDate(2024, 3, 15);
    QTest::newRow("day and month separated") << br << "15/3" << QDate(2024, 3, 15);
    QTest::newRow("single digits") << br << "1/3/2011" << QDate(2011, 3, 1);
    QTest::newRow("dots and dashes") << br << "1.3-2011" << QDate(2011, 3, 1);
    QTest::newRow("two-digit year") << br << "1/3/11" << QDate(2011, 3, 1);
    QTest::newRow("surrounding spaces") << br << " 15/03/2011 " << QDate(2011, 3, 15);
    QTest::newRow("empty") << br << "" << QDate();
    QTest::newRow("blank") << br << "   " << QDate();
    QTest::newRow("no 31 February") << br << "31/02/2011" << QDate();
    QTest::newRow("month 13") << br << "01132011" << QDate();
    QTest::newRow("seven digits") << br << "1503201" << QDate();
    QTest::newRow("three-digit year") << br << "15/03/201" << QDate();
    QTest::newRow("four parts") << br << "15/03/2011/1" << QDate();
    // Month first where the regional settings write it first.
    QTest::newRow("US order") << "en_US"
                              << "3/15/2011" << QDate(2011, 3, 15);
    QTest::newRow("US digits") << "en_US"
                               << "03152011" << QDate(2011, 3, 15);
    QTest::newRow("year first") << "sv_SE"
                                << "20110315" << QDate(2011, 3, 15);
}

void TestDateEdit::parse()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, expected);

    const auto parsed = parseDateText(text, QLocale(locale), QDate(2024, 6, 30));
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

void TestDateEdit::emptyEditor()
{
    DateEdit edit;
    QCOMPARE(edit.displayText(), QString());
    QVERIFY(!edit.date().isValid());
    QCOMPARE(edit.dayNumber(), CalendarDate::NullDate);

    edit.setDate(QDate(2011, 3, 15));
    QCOMPARE(edit.dayNumber(), CalendarDate::fromQDate(QDate(2011, 3, 15)));
    edit.setDate(QDate());
    QCOMPARE(edit.displayText(), QString());
    QCOMPARE(edit.dayNumber(), CalendarDate::NullDate);
}

void TestDateEdit::followsLocale()
{
    DateEdit edit;
    edit.setDate(QDate(2011, 3, 15));
    QCOMPARE(edit.displayText(), QStringLiteral("15/03/2011"));

    edit.setLocale(QLocale(QStringLiteral("en_US")));
    QCOMPARE(edit.displayText(), QLocale(QStringLiteral("en_US")).toString(QDate(2011, 3, 15), QLocale::ShortFormat));
    QCOMPARE(edit.date(), QDate(2011, 3, 15));
}

void TestDateEdit::popupOnTodaysMonthInPortuguese()
{
    DateEdit edit;
    edit.show();
    edit.showPopup();
    QCalendarWidget *calendar = edit.calendar();
    QVERIFY(calendar);
    QVERIFY(calendar->isVisible());
    const QDate today = QDate::currentDate();
    QCOMPARE(calendar->monthShown(), today.month());
    QCOMPARE(calendar->yearShown(), today.year());
    QCOMPARE(calendar->locale().language(), QLocale::Portuguese);

    auto *monthButton = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(monthButton);
    QCOMPARE(monthButton->text(), QLocale(QStringLiteral("pt_BR")).standaloneMonthName(today.month()));
    // Opening the calendar chooses nothing.
    QCOMPARE(edit.dayNumber(), CalendarDate::NullDate);
}

void TestDateEdit::popupShowsItsDate()
{
    DateEdit edit;
    edit.show();
    edit.setDate(QDate(2011, 3, 15));
    edit.showPopup();
    QCOMPARE(edit.calendar()->monthShown(), 3);
    QCOMPARE(edit.calendar()->yearShown(), 2011);
    QCOMPARE(edit.calendar()->selectedDate(), QDate(2011, 3, 15));
}

void TestDateEdit::escapeLeavesEditorAsItWas_data()
{
    QTest::addColumn<QDate>("initial");
    QTest::newRow("empty") << QDate();
    QTest::newRow("with a date") << QDate(2011, 3, 15);
}

void TestDateEdit::escapeLeavesEditorAsItWas()
{
    QFETCH(QDate, initial);
    DateEdit edit;
    edit.show();
    edit.setDate(initial);
    const QString before = edit.displayText();
    QSignalSpy changed(&edit, &DateEdit::dateChanged);

    edit.showPopup();
    QCalendarWidget *calendar = edit.calendar();
    // Move about in the calendar, then give up.
    QWidget *view = calendar->focusWidget() ? calendar->focusWidget() : calendar;
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Escape);

    QVERIFY(!calendar->isVisible());
    QCOMPARE(edit.displayText(), before);
    QCOMPARE(edit.date(), initial);
    QCOMPARE(changed.count(), 0);
}

void TestDateEdit::pickingADate()
{
    DateEdit edit;
    edit.show();
    edit.setDate(QDate(2011, 3, 15));
    edit.showPopup();
    QCalendarWidget *calendar = edit.calendar();
    QWidget *view = calendar->focusWidget() ? calendar->focusWidget() : calendar;
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Return);

    QVERIFY(!calendar->isVisible());
    QCOMPARE(edit.date(), QDate(2011, 3, 16));
    QCOMPARE(edit.displayText(), QStringLiteral("16/03/2011"));
}

QTEST_MAIN(TestDateEdit)
#include "tst_date_edit.moc"
