#pragma once

#include "host_files.h"
#include "prepared_report.h"

#include <QDialog>

#include <functional>

class PageView;
class QAction;
class QPrinter;
class QSpinBox;

// What the selection window asks for after a run: show this report and
// return when the user is done with it. The window holds a ReportPresenter&,
// so its tests can hand it a recorder.
class ReportPresenter
{
public:
    virtual ~ReportPresenter() = default;
    virtual void present(const PreparedReport &report) = 0;
};

// The real presenter: runs the modal, maximised preview, whose saves never
// touch `hostFiles`.
class PreviewPresenter final : public ReportPresenter
{
public:
    PreviewPresenter(QWidget *parent, HostFiles hostFiles);
    void present(const PreparedReport &report) override;

private:
    QWidget *m_parent;
    HostFiles m_hostFiles;
};

// The preview window: a page view with the toolbar that pages, zooms,
// prints, saves and turns the review on and off, with Brazilian Portuguese
// texts. The report's table must outlive it. Saving over one of `hostFiles`
// or over a file the review was made from (the EFD files) is refused like
// any other failed save.
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReportPreviewDialog(const PreparedReport &report, QWidget *parent = nullptr, HostFiles hostFiles = {});
    ~ReportPreviewDialog() override;

    const PreparedReport &report() const;
    int currentPage() const; // 0-based
    double zoom() const;     // 1.0 is the page's real size
    ReviewMode reviewMode() const { return report().reviewMode(); }
    QAction *reviewAction() const { return m_reviewAction; }
    QAction *efdAction() const { return m_efdAction; }
    PageView *pageView() const { return m_view; }

    // Save and print without their dialogs; failures go to the message
    // boxes. Return true when the file or the pages were produced.
    bool saveTo(const QString &path);
    bool printTo(QPrinter &printer);
    // Reads the EFD-Contribuições files and prepares the review with their
    // "Reconciliação"; a bad file goes to the message boxes and changes nothing.
    bool reconcileWith(const QStringList &paths);

    // Filters of the save dialog, and the suffix each one stands for.
    static QStringList saveFilters();
    static QString withSuffixOfFilter(const QString &path, const QString &filter);

public slots:
    // Prepares the pages again with or without the review additions; print
    // and save then carry the same choice.
    void setReviewMode(ReviewMode mode);
    void goToPage(int page); // 0-based
    void setZoom(double zoom);
    void fitWidth();
    void fitPage();
    void print();
    void save();
    void chooseEfd(); // "Conferir com EFD...": asks for the files

private:
    void buildUi();
    void updatePageBox();
    void updateReviewControls(); // the review button and the page box after the pages changed
    // Runs a job, showing its failure instead of throwing; `doing` names it
    // for a failure that does not say what it stopped.
    bool guarded(const QString &doing, const std::function<bool()> &job);

    HostFiles m_hostFiles; // and the EFD files read, once read
    PageView *m_view;
    QSpinBox *m_pageBox = nullptr;
    QAction *m_reviewAction = nullptr;
    QAction *m_efdAction = nullptr;
};
