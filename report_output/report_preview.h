#pragma once

#include "host_files.h"
#include "report_page.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class PageView;
class QAction;
class QPrinter;
class QScrollArea;
class QSpinBox;
class WorkingTable;
struct ReportHeadings;

// What the selection window asks for after a run: show the report of this
// table and these headings, and return when the user is done with it. The
// window holds a ReportPresenter&, so its tests can hand it a recorder.
class ReportPresenter
{
public:
    virtual ~ReportPresenter() = default;
    virtual void present(const WorkingTable &table, const ReportHeadings &headings) = 0;
};

// The real presenter: prepares the report afresh (noting the date and time
// once, as preparation starts) and runs the modal, maximised preview, whose
// saves never touch `hostFiles`.
class PreviewPresenter final : public ReportPresenter
{
public:
    using Clock = std::function<QDateTime()>;
    PreviewPresenter(QWidget *parent, HostFiles hostFiles, Clock clock = &QDateTime::currentDateTime);
    void present(const WorkingTable &table, const ReportHeadings &headings) override;

private:
    QWidget *m_parent;
    HostFiles m_hostFiles;
    Clock m_clock;
};

// The preview window: pages, zoom, print and save, with Brazilian Portuguese
// texts. Keeps a reference to the table, which must outlive it. Saving over
// one of `hostFiles` is refused like any other failed save.
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows a failure to the user; a QMessageBox unless replaced (tests).
    using ErrorReporter = std::function<void(QWidget *parent, const QString &message)>;

    ReportPreviewDialog(const WorkingTable &table, const ReportHeadings &headings,
                        const QDateTime &preparedAt, QWidget *parent = nullptr, HostFiles hostFiles = {});
    ~ReportPreviewDialog() override;

    const PreparedReport &report() const { return m_report; }
    int currentPage() const;  // 0-based
    double zoom() const { return m_zoom; }  // 1.0 is the page's real size
    ReviewMode reviewMode() const { return m_report.reviewMode(); }
    QAction *reviewAction() const { return m_reviewAction; }
    PageView *pageView() const { return m_view; }
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }

    // Save and print without their dialogs; failures go to the error
    // reporter. Return true when the file or the pages were produced.
    bool saveTo(const QString &path);
    bool printTo(QPrinter &printer);

    // Filters of the save dialog, and the suffix each one stands for.
    static QStringList saveFilters();
    static QString withSuffixOfFilter(const QString &path, const QString &filter);

public slots:
    // Prepares the pages again with or without the review additions; print
    // and save then carry the same choice.
    void setReviewMode(ReviewMode mode);
    void goToPage(int page);  // 0-based
    void setZoom(double zoom);
    void fitWidth();
    void fitPage();
    void print();
    void save();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Fit { None, Width, Page };
    void buildUi();
    void applyZoom();
    void updatePageBox();
    // Runs a save or print job, showing its failure instead of throwing.
    bool guarded(const QString &verb, const std::function<bool()> &job);

    const WorkingTable &m_table;
    const HostFiles m_hostFiles;
    PreparedReport m_report;
    PageView *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QAction *m_reviewAction = nullptr;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Width;
    ErrorReporter m_reportError;
};
