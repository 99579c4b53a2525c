#include "file_link.h"
#include "recorded_boxes.h"
#include "report_rows.h"

#include "alias_registry.h"
#include "host_files.h"
#include "page_view.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "report_export.h"
#include "report_headings.h"
#include "report_preview.h"
#include "working_table.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <set>

// The preview window driven as a user would, with its message boxes replaced.
class TestReportPreview : public QObject
{
    Q_OBJECT
private slots:
    void secondPreviewPreparesAfresh();
    void paging();
    void opensLongReportOnFirstPageOnly();
    void pageViewAlone();
    void zoom();
    void toolbarFitsAtOpeningSize();
    void saveThroughPreview_data();
    void saveThroughPreview();
    void saveFailureLeavesNothing_data();
    void saveFailureLeavesNothing();
    void saveRefusesHostDatabase_data();
    void saveRefusesHostDatabase();
    void saveRefusesFilesRead_data();
    void saveRefusesFilesRead();
    void stoppedSaveKeepsExistingFile_data();
    void stoppedSaveKeepsExistingFile();
    void suffixFollowsFilter_data();
    void suffixFollowsFilter();
};

static QString pageBoxText(const ReportPreviewDialog &dialog)
{
    const auto *box = dialog.findChild<QSpinBox *>();
    return box ? box->text() : QString();
}

// The alias of a SQLite database, as read from the alias file `file`.
static AliasDefinition sqliteAlias(const QString &database, const QString &file)
{
    AliasDefinition alias;
    alias.name = QStringLiteral("TAVORIN");
    alias.driver = QStringLiteral("sqlite");
    alias.settings.insert(QStringLiteral("database"), database);
    alias.file = file;
    return alias;
}

static QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void TestReportPreview::secondPreviewPreparesAfresh()
{
    WorkingTable table;
    ReportRows::fill(table, 10);
    ReportHeadings headings{Movement::Sales, QDate(2011, 1, 1), QDate(2011, 1, 31)};
    QList<QDateTime> clock{QDateTime(QDate(2024, 5, 6), QTime(9, 0, 1)),
                           QDateTime(QDate(2024, 5, 7), QTime(10, 30, 2))};
    PreviewPresenter presenter(nullptr, HostFiles());

    struct Seen {
        QString pageBox, movement, period, date, time;
        bool maximised = false;
    };
    QList<Seen> seen;
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<ReportPreviewDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            const PreparedReport &report = dialog->report();
            seen.append({pageBoxText(*dialog), report.headings().movementText(), report.headings().periodText(),
                         report.preparedDateText(), report.preparedTimeText(),
                         dialog->windowState().testFlag(Qt::WindowMaximized)});
            dialog->reject();
        });
    };

    closeWhenShown();
    presenter.present(PreparedReport(table, headings, clock.takeFirst()));

    // The next run: other rows and headings.
    table.clear();
    ReportRows::fill(table, 100);
    headings = {Movement::Purchases, QDate(2011, 2, 1), QDate(2011, 2, 28)};
    closeWhenShown();
    presenter.present(PreparedReport(table, headings, clock.takeFirst()));

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].pageBox, QStringLiteral("1 de 1"));
    QCOMPARE(seen[0].movement, QStringLiteral("Movimento: Vendas"));
    QCOMPARE(seen[0].time, QStringLiteral("09:00:01"));
    QVERIFY(seen[0].maximised);
    QCOMPARE(seen[1].pageBox, QStringLiteral("1 de 2"));
    QCOMPARE(seen[1].movement, QStringLiteral("Movimento: Compras"));
    QCOMPARE(seen[1].period, QStringLiteral("Período: 01/02/2011 até 28/02/2011"));
    QCOMPARE(seen[1].date, QStringLiteral("07/05/2024"));
    QCOMPARE(seen[1].time, QStringLiteral("10:30:02"));
}

void TestReportPreview::paging()
{
    WorkingTable table;
    ReportRows::fill(table, 56 * 3);
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(pageBoxText(dialog), QStringLiteral("1 de 3"));

    const std::pair<Qt::Key, int> steps[] = {
        {Qt::Key_End, 2},  {Qt::Key_PageDown, 2}, {Qt::Key_PageUp, 1},
        {Qt::Key_Home, 0}, {Qt::Key_PageUp, 0},   {Qt::Key_PageDown, 1},
    };
    for (const auto &[key, page] : steps) {
        QTest::keyClick(&dialog, key);
        QCOMPARE(dialog.currentPage(), page);
        QCOMPARE(pageBoxText(dialog), QStringLiteral("%1 de 3").arg(page + 1));
    }
    // Typing a page number in the box goes there.
    auto *box = dialog.findChild<QSpinBox *>();
    box->setValue(3);
    QCOMPARE(dialog.currentPage(), 2);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

void TestReportPreview::opensLongReportOnFirstPageOnly()
{
    WorkingTable table;
    ReportRows::fill(table, 56 * 2000);
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()));
    std::set<int> painted;
    connect(dialog.pageView(), &PageView::pageRendered, this, [&](int page) { painted.insert(page); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(!painted.empty());
    QCOMPARE(pageBoxText(dialog), QStringLiteral("1 de 2000"));
    QCOMPARE(painted, std::set<int>{0});
}

// The page view without the preview's toolbar: paging stays within the
// report, a report prepared anew keeps the page where it still exists, and
// fitting the page shows it whole.
void TestReportPreview::pageViewAlone()
{
    WorkingTable longTable, shortTable;
    ReportRows::fill(longTable, 56 * 3);
    ReportRows::fill(shortTable, 10);
    PageView view(PreparedReport(longTable, {}, QDateTime::currentDateTime()));
    view.resize(800, 600);
    QList<int> changes;
    connect(&view, &PageView::pageChanged, this, [&](int page) { changes << page; });
    std::set<int> painted;
    connect(&view, &PageView::pageRendered, this, [&](int page) { painted.insert(page); });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(painted, std::set<int>{0});

    view.setPage(7);
    QCOMPARE(view.page(), 2);
    QTRY_VERIFY(painted.count(2));
    view.setPage(-1);
    QCOMPARE(view.page(), 0);
    view.setPage(0);
    view.setPage(2);
    view.setReport(view.report().withReview(ReviewMode::On));
    QCOMPARE(view.page(), 2);
    QCOMPARE(view.report().reviewMode(), ReviewMode::On);
    view.setReport(PreparedReport(shortTable, {}, QDateTime::currentDateTime()));
    QCOMPARE(view.page(), 0);
    QCOMPARE(view.pageCount(), 1);
    QCOMPARE(changes, (QList<int>{2, 0, 2, 0}));

    view.fitPage();
    QVERIFY(view.pageWidget()->width() <= view.viewport()->width());
    QVERIFY(view.pageWidget()->height() <= view.viewport()->height());
    view.setZoom(1.0);
    QCOMPARE(view.zoom(), 1.0);
    QCOMPARE(view.pageWidget()->width(), qCeil(1123 * view.logicalDpiX() / 96.0));
}

void TestReportPreview::zoom()
{
    WorkingTable table;
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()));
    dialog.resize(1200, 900);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const double realSize = dialog.logicalDpiX() / 96.0;
    dialog.setZoom(1.0);
    QCOMPARE(dialog.pageView()->pageWidget()->width(), qCeil(1123 * realSize));
    dialog.fitPage();
    const QSize page = dialog.pageView()->pageWidget()->size();
    dialog.fitWidth();
    QVERIFY(dialog.pageView()->pageWidget()->width() >= page.width());
    QVERIFY(dialog.pageView()->pageWidget()->width() <= dialog.width());
    const double fitted = dialog.zoom();
    dialog.setZoom(fitted * 1.25); // "Ampliar"
    QVERIFY(dialog.pageView()->pageWidget()->width() > dialog.width() - 30);
}

// Every button, "Fechar" too, is on the toolbar as the preview opens, not
// behind the toolbar's overflow arrow.
void TestReportPreview::toolbarFitsAtOpeningSize()
{
    WorkingTable table;
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto *bar = dialog.findChild<QToolBar *>();
    QVERIFY(bar);
    for (QAction *action : bar->actions()) {
        const QWidget *button = bar->widgetForAction(action);
        QVERIFY2(action->isSeparator() || (button && button->isVisible()), qPrintable(action->text()));
    }
}

void TestReportPreview::saveThroughPreview_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("PDF") << "relatorio.pdf" << QByteArray("%PDF");
    QTest::newRow("spreadsheet") << "relatorio.xlsx" << QByteArray("PK");
    QTest::newRow("CSV") << "relatorio.csv" << QByteArray("\xEF\xBB\xBF");
}

void TestReportPreview::saveThroughPreview()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    WorkingTable table;
    ReportRows::fill(table, 100);
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()));
    RecordedBoxes boxes;
    QStringList &errors = boxes.errors;
    QVERIFY(dialog.saveTo(dir.filePath(name)));
    QCOMPARE(errors, QStringList());
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(magic.size()) == magic);
    QCOMPARE(folderEntries(dir.path()), QStringList{name});
}

void TestReportPreview::saveFailureLeavesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("where"); // relative to an empty folder
    for (const char *name : {"relatorio.pdf", "relatorio.xlsx", "relatorio.csv"}) {
        QTest::addRow("%s, missing folder", name) << name << "nao-existe/";
        QTest::addRow("%s, a file for a folder", name) << name << "arquivo.txt/";
    }
}

void TestReportPreview::saveFailureLeavesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, where);
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("arquivo.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    WorkingTable table;
    ReportRows::fill(table, 10);
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()));
    RecordedBoxes boxes;
    QStringList &errors = boxes.errors;

    QVERIFY(!dialog.saveTo(dir.filePath(where + name)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Não foi possível")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(name), qPrintable(errors.first()));
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("arquivo.txt")});
}

void TestReportPreview::saveRefusesHostDatabase_data()
{
    QTest::addColumn<QString>("database"); // the SQLite file the alias names
    QTest::addColumn<QString>("chosen");   // what the user picks in the save dialog
    QTest::newRow("PDF named as the database") << "host.pdf"
                                               << "host.pdf";
    QTest::newRow("spreadsheet named as the database") << "host.xlsx"
                                                       << "host.xlsx";
    QTest::newRow("CSV named as the database") << "host.csv"
                                               << "host.csv";
    QTest::newRow("spelled with ..") << "host.pdf"
                                     << "sub/../host.pdf";
    QTest::newRow("a link to it") << "host.csv"
                                  << "atalho.pdf";
}

void TestReportPreview::saveRefusesHostDatabase()
{
    QFETCH(QString, database);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile host(dir.filePath(database));
    QVERIFY(host.open(QIODevice::WriteOnly));
    host.write("SQLite format 3");
    host.close();
    QStringList entries{database, QStringLiteral("sub")};
    if (chosen == QLatin1String("atalho.pdf")) {
        if (!makeFileLink(database, dir.filePath(chosen)))
            QSKIP("no symbolic link can be made here (Windows lets only some accounts make them)");
        entries.prepend(chosen);
    }
    const AliasDefinition alias = sqliteAlias(database, dir.filePath(QStringLiteral("aliases.ini")));
    WorkingTable table;
    ReportRows::fill(table, 10);
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()), nullptr,
                               HostFiles::forAlias(alias));
    RecordedBoxes boxes;
    QStringList &errors = boxes.errors;

    QVERIFY(!dialog.saveTo(dir.filePath(chosen)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("banco de dados de origem")), qPrintable(errors.first()));
    QVERIFY(host.open(QIODevice::ReadOnly));
    QCOMPARE(host.readAll(), QByteArray("SQLite format 3"));
    QCOMPARE(folderEntries(dir.path()), entries);
}

void TestReportPreview::saveRefusesFilesRead_data()
{
    QTest::addColumn<QString>("input");  // "efd" or "aliases": which file the run read
    QTest::addColumn<QString>("name");   // its name
    QTest::addColumn<QString>("chosen"); // the save dialog's choice
    QTest::newRow("the EFD file") << "efd"
                                  << "efd.pdf"
                                  << "efd.pdf";
    QTest::newRow("a link to the EFD file") << "efd"
                                            << "efd.txt"
                                            << "atalho.xlsx";
    QTest::newRow("the alias file") << "aliases"
                                    << "aliases.csv"
                                    << "aliases.csv";
    QTest::newRow("a link to the alias file") << "aliases"
                                              << "aliases.ini"
                                              << "atalho.pdf";
}

// Nor a file the preview's report was made from: the alias file, and the
// EFD files chosen in "Conferir com EFD...".
void TestReportPreview::saveRefusesFilesRead()
{
    QFETCH(QString, input);
    QFETCH(QString, name);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(name);
    if (input == QLatin1String("efd")) {
        QVERIFY(QFile::copy(QStringLiteral(PAVESSA_TEST_DIR "/data/efd/vendas_2025_03.txt"), inputPath));
    } else {
        QFile aliases(inputPath);
        QVERIFY(aliases.open(QIODevice::WriteOnly));
        aliases.write("[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n");
    }
    QStringList entries{name};
    if (chosen != name) {
        if (!makeFileLink(name, dir.filePath(chosen)))
            QSKIP("no symbolic link can be made here (Windows lets only some accounts make them)");
        entries << chosen;
        entries.sort(Qt::CaseInsensitive);
    }
    QFile read(inputPath);
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QByteArray before = read.readAll();
    read.close();
    RecordedBoxes boxes;
    const AliasDefinition alias =
        sqliteAlias(QStringLiteral("host.db"),
                    input == QLatin1String("aliases") ? inputPath : dir.filePath(QStringLiteral("outro/aliases.ini")));
    WorkingTable table;
    ReportRows::fill(table, 10);
    ReportPreviewDialog dialog(PreparedReport(table, {}, QDateTime::currentDateTime()), nullptr,
                               HostFiles::forAlias(alias));
    const QStringList &errors = boxes.errors;
    if (input == QLatin1String("efd"))
        QVERIFY(dialog.reconcileWith({inputPath}));
    QVERIFY(errors.isEmpty());

    QVERIFY(!dialog.saveTo(dir.filePath(chosen)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("o destino é um arquivo que o relatório lê (\"%1\")")
                                         .arg(QDir::toNativeSeparators(inputPath))),
             qPrintable(errors.first()));
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), before);
    QCOMPARE(folderEntries(dir.path()), entries);
}

// Stops the job after a number of steps, as the progress dialog's "Cancelar".
class StopAfter final : public ProgressSink
{
public:
    explicit StopAfter(int steps) : m_left(steps) {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void advance() override { --m_left; }
    void processEvents() override {}
    bool stopRequested() const override { return m_left <= 0; }

private:
    int m_left;
};

void TestReportPreview::stoppedSaveKeepsExistingFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("steps");
    QTest::newRow("PDF, stopped after 2 pages") << int(ExportFormat::Pdf) << 2;
    QTest::newRow("spreadsheet, stopped after 50 rows") << int(ExportFormat::Xlsx) << 50;
}

void TestReportPreview::stoppedSaveKeepsExistingFile()
{
    QFETCH(int, format);
    QFETCH(int, steps);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relatorio"));
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("versão anterior");
    existing.close();
    WorkingTable table;
    ReportRows::fill(table, 1000);
    StopAfter sink(steps);
    QVERIFY(!exportReport(ExportFormat(format), path, PreparedReport(table, {}, QDateTime::currentDateTime()), sink,
                          HostFiles()));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("versão anterior"));
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("relatorio")});
}

void TestReportPreview::suffixFollowsFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no suffix, PDF") << "/t/produtos" << 0 << "/t/produtos.pdf";
    QTest::newRow("no suffix, spreadsheet") << "/t/produtos" << 1 << "/t/produtos.xlsx";
    QTest::newRow("no suffix, CSV") << "/t/produtos" << 2 << "/t/produtos.csv";
    QTest::newRow("matching suffix kept") << "/t/produtos.XLSX" << 1 << "/t/produtos.XLSX";
    QTest::newRow("other type's suffix replaced") << "/t/produtos.pdf" << 1 << "/t/produtos.xlsx";
    QTest::newRow("dots in the name stay") << "/t/vendas.03.2011" << 0 << "/t/vendas.03.2011.pdf";
}

void TestReportPreview::suffixFollowsFilter()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, saved);
    const QStringList filters = ReportPreviewDialog::saveFilters();
    QCOMPARE(filters, (QStringList{"Documento PDF (*.pdf)", "Planilha Excel (*.xlsx)", "Arquivo CSV (*.csv)"}));
    QCOMPARE(ReportPreviewDialog::withSuffixOfFilter(typed, filters.at(filter)), saved);
}

QTEST_MAIN(TestReportPreview)
#include "tst_report_preview.moc"
