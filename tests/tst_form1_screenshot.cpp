// Pictures of the selection window for a person to look at: the window as it
// opens, after a run, and with its calendar open. Saved beside the test as
// form1-<platform>-*.png; nothing is compared.
#include "fixture_db.h"

#include "application.h"
#include "date_edit.h"
#include "form1.h"
#include "message_boxes.h"
#include "report_preview.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QPushButton>
#include <QTest>

namespace {

class NoPreview final : public ReportPresenter
{
public:
    void present(const PreparedReport &) override {}
};

} // namespace

class TestForm1Screenshot : public QObject
{
    Q_OBJECT

private slots:
    void pictures();

private:
    // Saves the widget's picture; false when it could not.
    [[nodiscard]] static bool save(QWidget *widget, const QString &what);
};

bool TestForm1Screenshot::save(QWidget *widget, const QString &what)
{
    const QString path =
        QDir::current().filePath(QStringLiteral("form1-%1-%2.png").arg(QGuiApplication::platformName(), what));
    if (!widget->grab().save(path))
        return false;
    qInfo("%s", qPrintable(path));
    return true;
}

void TestForm1Screenshot::pictures()
{
    FixtureDatabase db;
    db.addProduct(QStringLiteral("A1"), QStringLiteral("Açúcar cristal"));
    db.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("A1"), 2, 10.0);
    db.release();
    Application::applyLook();
    MessageBoxes::hook = [](QWidget *, MessageBoxes::Kind, const QString &message) { QFAIL(qPrintable(message)); };

    TForm1 form(std::make_unique<HostReport>());
    form.setPresenter(std::make_unique<NoPreview>());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(save(&form, QStringLiteral("initial")));

    form.cxDateEdit1->setDate(QDate(2011, 3, 1));
    form.cxDateEdit2->setDate(QDate(2011, 3, 31));
    form.cxButton2->click();
    QVERIFY(save(&form, QStringLiteral("after-run")));

    form.cxDateEdit1->showPopup();
    QVERIFY(QTest::qWaitForWindowExposed(form.cxDateEdit1->calendar()->window()));
    QVERIFY(save(form.cxDateEdit1->calendar()->window(), QStringLiteral("calendar")));
    form.cxDateEdit1->hidePopup();
}

QTEST_MAIN(TestForm1Screenshot)
#include "tst_form1_screenshot.moc"
