#include "report_preview.h"

#include "dialog_progress.h"
#include "efd_file.h"
#include "efd_reader.h"
#include "message_boxes.h"
#include "page_view.h"
#include "report_error.h"
#include "report_export.h"
#include "report_page.h"
#include "report_template.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

PreviewPresenter::PreviewPresenter(QWidget *parent, HostFiles hostFiles)
    : m_parent(parent), m_hostFiles(std::move(hostFiles))
{}

void PreviewPresenter::present(const PreparedReport &report)
{
    ReportPreviewDialog dialog(report, m_parent, m_hostFiles);
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    dialog.exec();
}

ReportPreviewDialog::ReportPreviewDialog(const PreparedReport &report, QWidget *parent, HostFiles hostFiles)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_hostFiles(std::move(hostFiles)),
      m_view(new PageView(report, this))
{
    setModal(true);
    setWindowTitle(QStringLiteral("Visualização - %1").arg(ReportTemplate::Title));
    buildUi();
}

ReportPreviewDialog::~ReportPreviewDialog() = default;

const PreparedReport &ReportPreviewDialog::report() const { return m_view->report(); }

void ReportPreviewDialog::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(bar);

    layout->addWidget(m_view, 1);
    connect(m_view, &PageView::pageChanged, this, &ReportPreviewDialog::updatePageBox);

    auto makeAction = [&](const QString &text, const QKeySequence &shortcut, auto slot) {
        QAction *action = bar->addAction(text);
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            action->setToolTip(QStringLiteral("%1 (%2)").arg(text, shortcut.toString(QKeySequence::NativeText)));
        }
        connect(action, &QAction::triggered, this, slot);
        this->addAction(action); // dialog-wide shortcut, whatever has focus
        return action;
    };
    makeAction(QStringLiteral("Primeira"), QKeySequence(Qt::Key_Home), [this] { goToPage(0); });
    makeAction(QStringLiteral("Anterior"), QKeySequence(Qt::Key_PageUp), [this] { goToPage(currentPage() - 1); });
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setRange(1, m_view->pageCount());
    m_pageBox->setSuffix(QStringLiteral(" de %1").arg(m_view->pageCount()));
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setAccessibleName(QStringLiteral("Página"));
    bar->addWidget(m_pageBox);
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) { goToPage(value - 1); });
    makeAction(QStringLiteral("Próxima"), QKeySequence(Qt::Key_PageDown), [this] { goToPage(currentPage() + 1); });
    makeAction(QStringLiteral("Última"), QKeySequence(Qt::Key_End), [this] { goToPage(m_view->pageCount() - 1); });
    bar->addSeparator();
    makeAction(QStringLiteral("Ampliar"), QKeySequence::ZoomIn, [this] { m_view->zoomIn(); });
    makeAction(QStringLiteral("Reduzir"), QKeySequence::ZoomOut, [this] { m_view->zoomOut(); });
    makeAction(QStringLiteral("100 %"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setZoom(1.0); });
    makeAction(QStringLiteral("Largura da página"), QKeySequence(), &ReportPreviewDialog::fitWidth);
    makeAction(QStringLiteral("Página inteira"), QKeySequence(), &ReportPreviewDialog::fitPage);
    bar->addSeparator();
    m_reviewAction = makeAction(QStringLiteral("Conferência"), QKeySequence(),
                                [this](bool on) { setReviewMode(on ? ReviewMode::On : ReviewMode::Off); });
    m_reviewAction->setCheckable(true);
    m_reviewAction->setToolTip(QStringLiteral("Total geral, resumo por mês, CFOP e alíquotas, conferência das "
                                              "alíquotas e números de página"));
    m_efdAction = makeAction(QStringLiteral("Conferir com EFD..."), QKeySequence(), &ReportPreviewDialog::chooseEfd);
    m_efdAction->setToolTip(QStringLiteral("Confere o relatório com os arquivos da EFD-Contribuições (um por mês): "
                                           "seção \"Reconciliação\" da conferência"));
    bar->addSeparator();
    makeAction(QStringLiteral("Imprimir..."), QKeySequence(Qt::CTRL | Qt::Key_P), &ReportPreviewDialog::print);
    makeAction(QStringLiteral("Salvar..."), QKeySequence(Qt::CTRL | Qt::Key_S), &ReportPreviewDialog::save);
    bar->addSeparator();
    // Esc closes a dialog already; the action is for the mouse.
    makeAction(QStringLiteral("Fechar"), QKeySequence(), &QDialog::reject);

    // Wide enough that no button opens behind the toolbar's overflow arrow.
    resize(std::max(1000, bar->sizeHint().width()), 700);
    m_view->setFocus();
}

int ReportPreviewDialog::currentPage() const { return m_view->page(); }

double ReportPreviewDialog::zoom() const { return m_view->zoom(); }

void ReportPreviewDialog::goToPage(int page) { m_view->setPage(page); }

void ReportPreviewDialog::setReviewMode(ReviewMode mode)
{
    if (mode != reviewMode()) {
        guarded(QStringLiteral("preparar o relatório"), [&] {
            m_view->setReport(report().withReview(mode));
            return true;
        });
    }
    updateReviewControls();
}

void ReportPreviewDialog::updateReviewControls()
{
    const QSignalBlocker actionBlocker(m_reviewAction);
    m_reviewAction->setChecked(reviewMode() == ReviewMode::On);
    const QSignalBlocker boxBlocker(m_pageBox);
    m_pageBox->setRange(1, m_view->pageCount());
    m_pageBox->setSuffix(QStringLiteral(" de %1").arg(m_view->pageCount()));
    updatePageBox();
}

void ReportPreviewDialog::chooseEfd()
{
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Arquivos da EFD-Contribuições"), QString(),
                                      QStringLiteral("EFD-Contribuições (*.txt *.TXT);;Todos os arquivos (*)"));
    if (!paths.isEmpty())
        reconcileWith(paths);
}

bool ReportPreviewDialog::reconcileWith(const QStringList &paths)
{
    const bool done = guarded(QStringLiteral("conferir o relatório"), [&] {
        auto files = std::make_shared<const std::vector<Efd::File>>(EfdReader::readAll(paths));
        // A file the review was made from is never replaced by a save.
        for (const QString &path : paths)
            m_hostFiles.addReadFile(path);
        const PreparedReport reconciled = report().withEfd(std::move(files));
        m_view->setReport(reconciled.reviewMode() == ReviewMode::On ? reconciled
                                                                    : reconciled.withReview(ReviewMode::On));
        return true;
    });
    updateReviewControls();
    return done;
}

void ReportPreviewDialog::updatePageBox()
{
    const QSignalBlocker blocker(m_pageBox);
    m_pageBox->setValue(currentPage() + 1);
}

void ReportPreviewDialog::setZoom(double zoom) { m_view->setZoom(zoom); }

void ReportPreviewDialog::fitWidth() { m_view->fitWidth(); }

void ReportPreviewDialog::fitPage() { m_view->fitPage(); }

QStringList ReportPreviewDialog::saveFilters()
{
    QStringList filters;
    for (const ExportFormatEntry &format : exportFormats())
        filters << format.filter();
    return filters;
}

QString ReportPreviewDialog::withSuffixOfFilter(const QString &path, const QString &filter)
{
    const qsizetype star = filter.indexOf(QLatin1String("(*."));
    if (star < 0)
        return path;
    const QString suffix = filter.mid(star + 3).chopped(1);
    const QString current = QFileInfo(path).suffix();
    if (current.compare(suffix, Qt::CaseInsensitive) == 0)
        return path;
    // Another report type's suffix gives way; any other stays part of the name.
    if (exportFormatForPath(path))
        return path.chopped(current.size()) + suffix;
    return path + QLatin1Char('.') + suffix;
}

void ReportPreviewDialog::save()
{
    QFileDialog dialog(this, QStringLiteral("Salvar relatório"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(saveFilters());
    const QString firstSuffix = exportFormats().front().suffix;
    dialog.selectFile(QStringLiteral("Produtos - PIS-COFINS.") + firstSuffix);
    dialog.setDefaultSuffix(firstSuffix);
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        const QString suffix = QFileInfo(withSuffixOfFilter(QStringLiteral("x"), filter)).suffix();
        dialog.setDefaultSuffix(suffix);
        // Keep the typed name, with the new type's suffix.
        const QStringList chosen = dialog.selectedFiles();
        if (!chosen.isEmpty())
            dialog.selectFile(QFileInfo(chosen.first()).completeBaseName() + QLatin1Char('.') + suffix);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveTo(withSuffixOfFilter(dialog.selectedFiles().first(), dialog.selectedNameFilter()));
}

bool ReportPreviewDialog::saveTo(const QString &path)
{
    return guarded(QStringLiteral("salvar o relatório"), [&] {
        const std::optional<ExportFormat> format = exportFormatForPath(path);
        if (!format)
            throw ReportError(QStringLiteral("Tipo de arquivo não reconhecido: \"%1\". Use %2.")
                                  .arg(QFileInfo(path).fileName(), exportSuffixList()));
        DialogProgressSink sink(this, QStringLiteral("Salvando o relatório..."));
        return exportReport(*format, path, report(), sink, m_hostFiles);
    });
}

void ReportPreviewDialog::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(ReportTemplate::Title);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile
                      | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, m_view->pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    printTo(printer);
}

bool ReportPreviewDialog::printTo(QPrinter &printer)
{
    return guarded(QStringLiteral("imprimir o relatório"), [&] {
        // The pages carry their own margins, so the paper is used whole.
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
        int first = 0, last = m_view->pageCount() - 1;
        if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
            first = printer.fromPage() - 1;
            last = printer.toPage() > 0 ? printer.toPage() - 1 : last;
        } else if (printer.printRange() == QPrinter::CurrentPage) {
            first = last = currentPage();
        }
        DialogProgressSink sink(this, QStringLiteral("Imprimindo o relatório..."));
        return paintPages(printer, report(), first, last, sink);
    });
}

bool ReportPreviewDialog::guarded(const QString &doing, const std::function<bool()> &job)
{
    // Exceptions stop here: save and print run from the event loop.
    MessageBoxes boxes(this);
    bool done = false;
    ::guarded(
        boxes, [&] { done = job(); }, doing);
    return done;
}
