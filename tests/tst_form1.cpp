// The selection window as a user drives it: its controls, Enter as Tab, the
// date editors, a report run with the gauge, failures, and closing.
#include "file_link.h"
#include "fixture_db.h"

#include "application.h"
#include "calendar_date.h"
#include "date_edit.h"
#include "form1.h"
#include "gauge.h"
#include "message_boxes.h"
#include "radio_group.h"
#include "report_preview.h"
#include "working_table.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// What the preview would have been shown.
struct Presented {
    int calls = 0;
    int rows = -1;
    QStringList cfops;
    ReportHeadings headings;
    bool busyCursor = false; // still shown when the report was presented
};

class RecordingPresenter final : public ReportPresenter
{
public:
    explicit RecordingPresenter(Presented &out) : m_out(out) {}
    void present(const PreparedReport &report) override
    {
        const WorkingTable &table = report.table();
        ++m_out.calls;
        m_out.rows = table.rowCount();
        m_out.cfops.clear();
        for (int i = 0; i < table.rowCount(); ++i)
            m_out.cfops << table.text(i, WorkingTable::CFOP);
        m_out.headings = report.headings();
        m_out.busyCursor = QGuiApplication::overrideCursor() != nullptr;
    }

private:
    Presented &m_out;
};

// A small sales and purchases history in March 2011.
void addMarch2011(FixtureDatabase &db)
{
    db.addProduct(QStringLiteral("A1"), QStringLiteral("Açúcar cristal"));
    db.addProduct(QStringLiteral("B2"), QStringLiteral("Biscoito"));
    db.addTax(QStringLiteral("A1"), QStringLiteral("SP"), QStringLiteral("Subst. Tributária"));
    db.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("A1"), 2, 10.0);
    db.addSale(QStringLiteral("2011-03-20"), QStringLiteral("5102"), QStringLiteral("B2"), 1, 5.0);
    db.addSale(QStringLiteral("2011-04-02"), QStringLiteral("5102"), QStringLiteral("B2"), 1, 5.0);
    db.addPurchase(QStringLiteral("2011-03-10"), QStringLiteral("1.102"), QStringLiteral("B2"), 3, 9.0);
}

// Several rows, so that a run has rows left when it is stopped.
void addManySales(FixtureDatabase &db, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString code = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
        db.addProduct(code, QStringLiteral("Produto %1").arg(code));
        db.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5102"), code, 1, 1.0);
    }
}

} // namespace

class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void initialState();
    void tabOrder();
    void enterChain_data();
    void enterChain();
    void enterPressesButtonLikeControls();
    void typedDates_data();
    void typedDates();
    void clearing_data();
    void clearing();
    void emptyDatesBindNullDate();
    void withoutHostReportRunsNothing();
    void runFillsTable_data();
    void runFillsTable();
    void realPreviewOpensAndCloses();
    void previewSaveRefusesHostDatabase();
    void failureShowsErrorBox();
    void unreadableValuesWarnedAfterPreview();
    void secondClickDuringRunIgnored();
    void editsDuringRunWaitForTheNextRun();
    void closeDuringRun_data();
    void closeDuringRun();
    void exitStatus_data();
    void exitStatus();
    void startupFailureFindings_data();
    void startupFailureFindings();

private:
    // A shown, active window over the fixture, its preview replaced.
    std::unique_ptr<TForm1> openForm(FixtureDatabase &db);
    // The same without a host database, for what needs no report run.
    std::unique_ptr<TForm1> openForm();
    std::unique_ptr<TForm1> show(std::unique_ptr<TForm1> form);
    static void pressEnter(QWidget *widget, Qt::Key key = Qt::Key_Return);

    Presented m_presented;
    QStringList m_errors;
    QStringList m_warnings; // each with the number of previews shown before it
};

void TestForm1::init()
{
    m_presented = {};
    m_errors.clear();
    m_warnings.clear();
    MessageBoxes::hook = [this](QWidget *, MessageBoxes::Kind kind, const QString &message) {
        if (kind == MessageBoxes::Kind::Error)
            m_errors << message;
        else
            m_warnings << QString::number(m_presented.calls) + QLatin1Char(' ') + message;
    };
}

void TestForm1::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
}

std::unique_ptr<TForm1> TestForm1::openForm(FixtureDatabase &db)
{
    db.release();
    return show(std::make_unique<TForm1>(std::make_unique<HostReport>()));
}

std::unique_ptr<TForm1> TestForm1::openForm() { return show(std::make_unique<TForm1>(nullptr)); }

std::unique_ptr<TForm1> TestForm1::show(std::unique_ptr<TForm1> form)
{
    form->setPresenter(std::make_unique<RecordingPresenter>(m_presented));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("window not exposed");
    // Without a window manager nothing activates a window but the program itself.
    QApplication::setActiveWindow(form.get());
    return form;
}

void TestForm1::pressEnter(QWidget *widget, Qt::Key key)
{
    QTest::keyClick(widget, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
}

void TestForm1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    QTest::newRow("GroupBox1") << "GroupBox1"
                               << "Form1" << QRect(8, 6, 369, 129) << "Seleção";
    QTest::newRow("Label2") << "Label2"
                            << "GroupBox1" << QRect(16, 28, 55, 13) << "Dt. Inicial";
    QTest::newRow("cxDateEdit1") << "cxDateEdit1"
                                 << "GroupBox1" << QRect(80, 24, 105, 21) << "";
    QTest::newRow("Label3") << "Label3"
                            << "GroupBox1" << QRect(195, 28, 47, 13) << "Dt. Final";
    QTest::newRow("cxDateEdit2") << "cxDateEdit2"
                                 << "GroupBox1" << QRect(248, 24, 106, 21) << "";
    QTest::newRow("RadioGroup1") << "RadioGroup1"
                                 << "GroupBox1" << QRect(19, 54, 336, 43) << "Movimento";
    QTest::newRow("cxButton2") << "cxButton2"
                               << "Form1" << QRect(208, 120, 75, 25) << "Relatório";
    QTest::newRow("cxButton1") << "cxButton1"
                               << "Form1" << QRect(288, 120, 75, 25) << "Sair";
    QTest::newRow("Gauge1") << "Gauge1"
                            << "Form1" << QRect(8, 160, 369, 19) << "0%";
}

void TestForm1::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    auto form = openForm();
    auto *control = form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), geometry);

    QString text;
    if (auto *box = qobject_cast<QGroupBox *>(control))
        text = box->title();
    else if (auto *label = qobject_cast<QLabel *>(control))
        text = label->text();
    else if (auto *button = qobject_cast<QPushButton *>(control))
        text = button->text();
    else if (auto *edit = qobject_cast<DateEdit *>(control))
        text = edit->displayText();
    else if (auto *gauge = qobject_cast<Gauge *>(control))
        text = gauge->text();
    QCOMPARE(text, caption);

    // Resizing the window leaves every control where it was.
    form->resize(600, 400);
    QCOMPARE(control->geometry(), geometry);
}

void TestForm1::initialState()
{
    auto form = openForm();

    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Pavessa"));
    QCOMPARE(form->size(), QSize(389, 189));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    for (DateEdit *edit : {form->cxDateEdit1, form->cxDateEdit2}) {
        QCOMPARE(edit->displayText(), QString());
        QVERIFY(edit->isEmpty());
        QCOMPARE(edit->dayNumber(), CalendarDate::NullDate);
    }
    QCOMPARE(form->RadioGroup1->itemIndex(), 0);
    QCOMPARE(form->RadioGroup1->button(0)->text(), QStringLiteral("Vendas"));
    QCOMPARE(form->RadioGroup1->button(1)->text(), QStringLiteral("Compras"));
    QVERIFY(form->RadioGroup1->button(0)->isChecked());
    QCOMPARE(form->Gauge1->position(), 0);
    QCOMPARE(form->Gauge1->text(), QStringLiteral("0%"));
    QCOMPARE(form->selection().startText(), QString());
}

void TestForm1::tabOrder()
{
    auto form = openForm();
    form->cxDateEdit1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->cxDateEdit1);

    const QList<QWidget *> expected = {form->cxDateEdit2, form->RadioGroup1->button(0), form->cxButton2,
                                       form->cxButton1, form->cxDateEdit1};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestForm1::enterChain_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("keypad Enter") << Qt::Key_Enter;
}

void TestForm1::enterChain()
{
    QFETCH(Qt::Key, key);
    FixtureDatabase db;
    addMarch2011(db);
    auto form = openForm(db);
    form->cxDateEdit1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->cxDateEdit1);

    pressEnter(form->cxDateEdit1, key);
    QCOMPARE(QApplication::focusWidget(), form->cxDateEdit2);
    // The editor's own text is untouched: Enter was not typed into it.
    QCOMPARE(form->cxDateEdit1->displayText(), QString());

    pressEnter(form->cxDateEdit2, key);
    QVERIFY(form->RadioGroup1->isAncestorOf(QApplication::focusWidget()));

    form->cxButton2->setFocus();
    QCOMPARE(m_presented.calls, 0);
    pressEnter(form->cxButton2, key);
    QCOMPARE(m_presented.calls, 1);
    QVERIFY(m_errors.isEmpty());
}

void TestForm1::enterPressesButtonLikeControls()
{
    auto form = openForm();
    QRadioButton *compras = form->RadioGroup1->button(1);
    compras->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), compras);

    pressEnter(compras);
    QCOMPARE(form->RadioGroup1->itemIndex(), 1);
    QCOMPARE(QApplication::focusWidget(), compras);

    // Other keys still reach the control.
    form->cxDateEdit1->setFocus();
    QTest::keyClicks(form->cxDateEdit1, QStringLiteral("1503"));
    QCOMPARE(form->cxDateEdit1->displayText(), QStringLiteral("1503"));
}

void TestForm1::typedDates_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QDate>("date");

    QTest::newRow("digits only") << "15032011"
                                 << "15/03/2011" << QDate(2011, 3, 15);
    QTest::newRow("with slashes") << "15/03/2011"
                                  << "15/03/2011" << QDate(2011, 3, 15);
    QTest::newRow("single digits") << "1/3/2011"
                                   << "01/03/2011" << QDate(2011, 3, 1);
    QTest::newRow("two-digit year") << "150311"
                                    << "15/03/2011" << QDate(2011, 3, 15);
    QTest::newRow("no such day") << "31022011"
                                 << "" << QDate();
}

void TestForm1::typedDates()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QDate, date);

    auto form = openForm();
    form->cxDateEdit1->setFocus();
    QTest::keyClicks(form->cxDateEdit1, typed);
    pressEnter(form->cxDateEdit1);

    QCOMPARE(form->cxDateEdit1->displayText(), shown);
    QCOMPARE(form->cxDateEdit1->date(), date);
    QCOMPARE(form->selection().startDate().value_or(QDate()), date);
    QCOMPARE(form->selection().startDate().has_value(), date.isValid());
    QCOMPARE(form->selection().startText(), shown);
}

void TestForm1::clearing_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Delete") << Qt::Key_Delete;
    QTest::newRow("Backspace") << Qt::Key_Backspace;
}

void TestForm1::clearing()
{
    QFETCH(Qt::Key, key);
    auto form = openForm();
    form->cxDateEdit2->setDate(QDate(2011, 3, 31));
    form->cxDateEdit2->setFocus();
    QCOMPARE(form->cxDateEdit2->displayText(), QStringLiteral("31/03/2011"));

    QTest::keyClick(form->cxDateEdit2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->cxDateEdit2, key);
    // Empty as soon as the text is gone, and still empty once left.
    QVERIFY(!form->selection().endDate());
    pressEnter(form->cxDateEdit2);
    QCOMPARE(form->cxDateEdit2->displayText(), QString());
    QVERIFY(form->cxDateEdit2->isEmpty());
    QVERIFY(!form->selection().endDate());
    QCOMPARE(form->selection().endText(), QString());
}

void TestForm1::emptyDatesBindNullDate()
{
    FixtureDatabase db;
    addMarch2011(db);
    auto form = openForm(db);
    QVERIFY(!form->selection().startDate());
    QVERIFY(!form->selection().endDate());

    form->cxButton2->click();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(m_presented.calls, 1);
    QCOMPARE(m_presented.headings.periodText(), QStringLiteral("Período:  até "));
    QCOMPARE(m_presented.headings.movementText(), QStringLiteral("Movimento: Vendas"));
    // No document is dated on the null date.
    QCOMPARE(m_presented.rows, 0);
    QCOMPARE(form->Gauge1->text(), QStringLiteral("0%"));
}

// A window handed no host report (as these tests open it) shows its
// controls; "Relatório" then has nothing to run.
void TestForm1::withoutHostReportRunsNothing()
{
    auto form = openForm();
    QVERIFY(!form->run());
    form->cxButton2->click();
    QCOMPARE(m_presented.calls, 0);
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!form->isRunning());
    QCOMPARE(form->Gauge1->text(), QStringLiteral("0%"));
}

void TestForm1::runFillsTable_data()
{
    QTest::addColumn<int>("movement");
    QTest::addColumn<QStringList>("cfops");
    QTest::addColumn<QString>("heading");

    // Sales in order of product name; the first product's tax row overrides its CFOP.
    QTest::newRow("Vendas") << 0 << QStringList{"5403", "5102"} << "Movimento: Vendas";
    QTest::newRow("Compras") << 1 << QStringList{"1102"} << "Movimento: Compras";
}

void TestForm1::runFillsTable()
{
    QFETCH(int, movement);
    QFETCH(QStringList, cfops);
    QFETCH(QString, heading);

    FixtureDatabase db;
    addMarch2011(db);
    auto form = openForm(db);
    form->cxDateEdit1->setDate(QDate(2011, 3, 1));
    form->cxDateEdit2->setDate(QDate(2011, 3, 31));
    form->RadioGroup1->setItemIndex(movement);

    form->cxButton2->click();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(m_presented.calls, 1);
    QCOMPARE(m_presented.cfops, cfops);
    QCOMPARE(m_presented.headings.movementText(), heading);
    QCOMPARE(m_presented.headings.periodText(), QStringLiteral("Período: 01/03/2011 até 31/03/2011"));
    QCOMPARE(form->run()->table().rowCount(), cfops.size());
    QCOMPARE(form->Gauge1->text(), QStringLiteral("100%"));
    QVERIFY(!form->isRunning());
    QVERIFY(!m_presented.busyCursor);
}

void TestForm1::realPreviewOpensAndCloses()
{
    FixtureDatabase db;
    addMarch2011(db);
    db.release();
    TForm1 form(std::make_unique<HostReport>()); // with its own preview
    form.cxDateEdit1->setDate(QDate(2011, 3, 1));
    form.cxDateEdit2->setDate(QDate(2011, 3, 31));
    form.show();

    QString previewed;
    QTimer closer;
    connect(&closer, &QTimer::timeout, &form, [&] {
        if (auto *preview = qobject_cast<ReportPreviewDialog *>(QApplication::activeModalWidget())) {
            previewed = QStringLiteral("%1, %2 row(s), %3")
                            .arg(preview->report().headings().movementText())
                            .arg(preview->report().table().rowCount())
                            .arg(preview->isModal() ? "modal" : "modeless");
            preview->reject();
        }
    });
    closer.start(10);
    form.cxButton2->click();
    closer.stop();

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(previewed, QStringLiteral("Movimento: Vendas, 2 row(s), modal"));
    QVERIFY(!form.isRunning());
    QVERIFY(form.isVisible());
}

// The window hands its host database's files to the preview, whose save
// then refuses them: here through a link named like a report.
void TestForm1::previewSaveRefusesHostDatabase()
{
    FixtureDatabase db;
    addMarch2011(db);
    db.release();
    const QString link = QDir(db.dir()).filePath(QStringLiteral("relatorio.pdf"));
    if (!makeFileLink(db.path(), link))
        QSKIP("no symbolic link can be made here (Windows lets only some accounts make them)");
    const QByteArray before = db.hash();
    TForm1 form(std::make_unique<HostReport>());
    form.cxDateEdit1->setDate(QDate(2011, 3, 1));
    form.cxDateEdit2->setDate(QDate(2011, 3, 31));
    form.show();

    QStringList saveErrors;
    bool saved = true;
    QTimer saver;
    connect(&saver, &QTimer::timeout, &form, [&] {
        if (auto *preview = qobject_cast<ReportPreviewDialog *>(QApplication::activeModalWidget())) {
            const QStringList earlier = m_errors;
            saved = preview->saveTo(link);
            saveErrors = m_errors.mid(earlier.size());
            m_errors = earlier;
            preview->reject();
        }
    });
    saver.start(10);
    form.cxButton2->click();
    saver.stop();

    QVERIFY(!saved);
    QCOMPARE(saveErrors.size(), 1);
    QVERIFY2(saveErrors[0].contains(QStringLiteral("banco de dados de origem")), qPrintable(saveErrors[0]));
    QCOMPARE(db.hash(), before);
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestForm1::failureShowsErrorBox()
{
    FixtureDatabase db;
    addMarch2011(db);
    db.exec(QStringLiteral("DROP TABLE VENDITEM"));
    auto form = openForm(db);

    form->cxButton2->click();
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors[0].contains(QStringLiteral("VENDITEM")), qPrintable(m_errors[0]));
    QCOMPARE(m_presented.calls, 0);
    QVERIFY(form->isVisible());
    QVERIFY(!form->isRunning());
    QVERIFY(!QGuiApplication::overrideCursor());

    // Still usable: the purchases run works and a new click starts over.
    form->RadioGroup1->setItemIndex(1);
    form->cxDateEdit1->setDate(QDate(2011, 3, 1));
    form->cxDateEdit2->setDate(QDate(2011, 3, 31));
    form->cxButton2->click();
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(m_presented.calls, 1);
    QCOMPARE(m_presented.cfops, QStringList{QStringLiteral("1102")});
}

void TestForm1::unreadableValuesWarnedAfterPreview()
{
    FixtureDatabase db;
    addMarch2011(db);
    if (db.isServer())
        QSKIP("a typed column cannot hold an unreadable text");
    auto form = openForm(db);
    form->cxDateEdit1->setDate(QDate(2011, 3, 1));
    form->cxDateEdit2->setDate(QDate(2011, 3, 31));
    form->cxButton2->click();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(m_warnings.size(), 0);

    db.exec(QStringLiteral("UPDATE VENDITEM SET PERC_ICMS = 'dezoito'"));
    form->cxButton2->click();
    QCOMPARE(m_presented.calls, 2);
    QCOMPARE(m_warnings.size(), 1);
    QVERIFY2(m_warnings[0].startsWith(QStringLiteral("2 ")), qPrintable(m_warnings[0])); // after the preview
    QVERIFY2(m_warnings[0].contains(QStringLiteral("coluna PERC_ICMS: \"dezoito\"")), qPrintable(m_warnings[0]));
}

void TestForm1::secondClickDuringRunIgnored()
{
    FixtureDatabase db;
    addManySales(db, 5);
    auto form = openForm(db);
    form->cxDateEdit1->setDate(QDate(2011, 3, 1));
    form->cxDateEdit2->setDate(QDate(2011, 3, 31));

    bool clickedWhileRunning = false;
    QTimer::singleShot(0, form.get(), [&] {
        clickedWhileRunning = form->isRunning();
        form->cxButton2->click();
    });
    form->cxButton2->click();

    QVERIFY(clickedWhileRunning);
    QCOMPARE(m_presented.calls, 1);
    QCOMPARE(m_presented.rows, 5);
    QVERIFY(m_errors.isEmpty());
}

// The report shows the choices it was run with: a date or movement changed
// while it runs (the window stays live) is for the next run.
void TestForm1::editsDuringRunWaitForTheNextRun()
{
    FixtureDatabase db;
    addManySales(db, 5);
    auto form = openForm(db);
    form->cxDateEdit1->setDate(QDate(2011, 3, 1));
    form->cxDateEdit2->setDate(QDate(2011, 3, 31));

    bool editedWhileRunning = false;
    QTimer::singleShot(0, form.get(), [&] {
        editedWhileRunning = form->isRunning();
        form->cxDateEdit1->setDate(QDate(2010, 1, 1));
        form->cxDateEdit2->setDate(QDate(2012, 12, 31));
        form->RadioGroup1->button(1)->click();
    });
    form->cxButton2->click();

    QVERIFY(editedWhileRunning);
    QCOMPARE(m_presented.calls, 1);
    QCOMPARE(m_presented.rows, 5);
    QCOMPARE(m_presented.headings.movementText(), QStringLiteral("Movimento: Vendas"));
    QCOMPARE(m_presented.headings.periodText(), QStringLiteral("Período: 01/03/2011 até 31/03/2011"));
}

void TestForm1::closeDuringRun_data()
{
    QTest::addColumn<bool>("bySair");
    QTest::newRow("Sair") << true;
    QTest::newRow("close box") << false;
}

void TestForm1::closeDuringRun()
{
    QFETCH(bool, bySair);
    FixtureDatabase db;
    addManySales(db, 5);
    db.release();

    struct {
        bool closedWhileRunning = false;
        bool visibleAfterRun = true;
        bool runningAfterRun = true;
        int rows = -1;
        QString period;
    } seen;
    // In the program's own event loop, so that its end shows the program ended.
    const int result = runMainWindow([&]() -> std::unique_ptr<QWidget> {
        auto form = std::make_unique<TForm1>(std::make_unique<HostReport>());
        form->setPresenter(std::make_unique<RecordingPresenter>(m_presented));
        form->cxDateEdit1->setDate(QDate(2011, 3, 1));
        form->cxDateEdit2->setDate(QDate(2011, 3, 31));
        QTimer::singleShot(0, form.get(), [&seen, bySair, f = form.get()] {
            QTimer::singleShot(0, f, [&seen, bySair, f] {
                seen.closedWhileRunning = f->isRunning();
                if (bySair)
                    f->cxButton1->click();
                else
                    f->close();
            });
            f->cxButton2->click();
            seen.visibleAfterRun = f->isVisible();
            seen.runningAfterRun = f->isRunning();
            seen.rows = f->run()->table().rowCount();
            seen.period = f->run()->headings().periodText();
        });
        return form;
    });

    QCOMPARE(result, 0);
    QVERIFY(seen.closedWhileRunning);
    QCOMPARE(m_presented.calls, 0);
    QVERIFY(m_errors.isEmpty());
    // Stopped before its last row, before the headings.
    QVERIFY(seen.rows < 5);
    QCOMPARE(seen.period, ReportHeadings().periodText());
    QVERIFY(!seen.visibleAfterRun);
    QVERIFY(!seen.runningAfterRun);
}

void TestForm1::exitStatus_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("Sair ends with 0") << "" << 0 << "";
    QTest::newRow("alias missing") << "alias" << 1 << "TAVORIN";
    QTest::newRow("tax table missing") << "table" << 1 << "APRDTRIB";
    QTest::newRow("database unavailable") << "file" << 1 << "não encontrado";
}

void TestForm1::exitStatus()
{
    QFETCH(QString, breakage);
    QFETCH(int, status);
    QFETCH(QString, message);

    FixtureDatabase db;
    if (breakage == QLatin1String("alias"))
        db.writeAliases(QStringLiteral("[OUTRO]\ndriver=sqlite\ndatabase=host.db\n"));
    else if (breakage == QLatin1String("table"))
        db.exec(QStringLiteral("DROP TABLE APRDTRIB"));
    else if (breakage == QLatin1String("file"))
        db.writeAliases(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=missing.db\n"));
    db.release();

    bool shown = false;
    const int result = runMainWindow([&]() -> std::unique_ptr<QWidget> {
        auto form = std::make_unique<TForm1>(std::make_unique<HostReport>());
        // Once the loop runs, the window is up: press "Sair".
        QTimer::singleShot(0, form.get(), [&shown, f = form.get()] {
            shown = f->isVisible();
            f->cxButton1->click();
        });
        return form;
    });

    QCOMPARE(result, status);
    QCOMPARE(shown, status == 0);
    if (message.isEmpty()) {
        QVERIFY(m_errors.isEmpty());
    } else {
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(message), qPrintable(m_errors[0]));
    }
}

void TestForm1::startupFailureFindings_data()
{
    QTest::addColumn<QStringList>("breakage");
    QTest::addColumn<QStringList>("shown"); // lines the error box holds
    QTest::addColumn<bool>("withFindings");

    QTest::newRow("tax table and a column missing")
        << QStringList{QStringLiteral("DROP TABLE APRDTRIB"), QStringLiteral("ALTER TABLE VENDITEM DROP COLUMN EDITA")}
        << QStringList{QStringLiteral("Verificação do alias \"TAVORIN\" (sqlite, %1):"),
                       QStringLiteral("VENDDEVO: 0 linhas"),
                       QStringLiteral("VENDITEM: faltam as colunas EDITA"),
                       QStringLiteral("APRDTRIB: ausente"),
                       QStringLiteral("O relatório não pode ser gerado. Falta resolver:"),
                       QStringLiteral("  - coluna VENDITEM.EDITA"),
                       QStringLiteral("  - tabela APRDTRIB")}
        << true;
    // Nothing more to tell than the engine's own message when nothing opened.
    QTest::newRow("database file missing") << QStringList{QStringLiteral("file")} << QStringList{} << false;
}

void TestForm1::startupFailureFindings()
{
    QFETCH(QStringList, breakage);
    QFETCH(QStringList, shown);
    QFETCH(bool, withFindings);

    FixtureDatabase db;
    for (const QString &sql : breakage) {
        if (sql == QLatin1String("file"))
            db.writeAliases(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=missing.db\n"));
        else
            db.exec(sql);
    }
    db.release();

    const int result = runMainWindow([] { return std::make_unique<TForm1>(std::make_unique<HostReport>()); });
    QCOMPARE(result, 1);
    QCOMPARE(m_errors.size(), 1);
    const QStringList lines = m_errors[0].split(QLatin1Char('\n'));
    for (const QString &line : shown) {
        const QString expected = line.contains(QLatin1String("%1")) ? line.arg(db.path()) : line;
        QVERIFY2(lines.contains(expected), qPrintable(expected + QStringLiteral("\nnot in:\n") + m_errors[0]));
    }
    QCOMPARE(m_errors[0].contains(QStringLiteral("Verificação do alias")), withFindings);
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
