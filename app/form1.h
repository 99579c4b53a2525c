#pragma once

#include "alias_registry.h"
#include "host_database.h"
#include "report_headings.h"
#include "report_run.h"
#include "selection.h"
#include "working_table.h"

#include <QWidget>

#include <memory>

class DateEdit;
class EnterTab;
class Gauge;
class QGroupBox;
class QLabel;
class QPushButton;
class RadioGroup;
class ReportPresenter;

// The host database behind an alias and the report run on it, opened
// together at start-up and kept for the program's whole life.
class HostReport
{
public:
    // Opens the connection and the tax table, so a host database without one
    // fails here (ReportError), the message followed by the alias check's findings.
    explicit HostReport(const QString &alias = DefaultAlias);

    ReportRun &run() { return m_run; }
    const ReportRun &run() const { return m_run; }
    // The files nothing may be saved over.
    HostFiles files() const { return m_database.files(); }

private:
    HostDatabase m_database;
    ReportRun m_run;
};

// The selection window "Pavessa": a period and a movement, "Relatório" to run
// the report with the gauge showing progress, "Sair" to leave. It owns the
// host report it is given (the run with its working table and headings) for
// the program's whole life.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // Without a host report the window shows its controls but runs nothing.
    explicit TForm1(std::unique_ptr<HostReport> report, QWidget *parent = nullptr);
    ~TForm1() override;

    // The components, named as the window's controls are.
    QGroupBox *GroupBox1;
    QLabel *Label2;
    DateEdit *cxDateEdit1;
    QLabel *Label3;
    DateEdit *cxDateEdit2;
    RadioGroup *RadioGroup1;
    QPushButton *cxButton2;
    QPushButton *cxButton1;
    Gauge *Gauge1;
    EnterTab *ACBrEnterTab1;

    // "Relatório": runs the report for the window's selection and shows it.
    // A failure is shown in an error box; the window stays usable. A click
    // while a run is in progress starts nothing.
    void cxButton2Click();
    // "Sair".
    void cxButton1Click();

    // Shows the report after a run: the modal preview unless replaced.
    void setPresenter(std::unique_ptr<ReportPresenter> presenter);

    bool isRunning() const { return m_running; }
    const Selection &selection() const { return m_selection; }
    // The report of the last run; null without a host report.
    const ReportRun *run() const { return m_report ? &m_report->run() : nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's controls, read each time they are asked for.
    class WindowSelection final : public Selection
    {
    public:
        explicit WindowSelection(const TForm1 &form) : m_form(form) {}
        PeriodDate startDate() const override;
        PeriodDate endDate() const override;
        Movement movement() const override;
        QString startText() const override;
        QString endText() const override;

    private:
        const TForm1 &m_form;
    };

    void createControls();
    void runReport();

    std::unique_ptr<HostReport> m_report;
    std::unique_ptr<ReportPresenter> m_presenter;
    WindowSelection m_selection{*this};
    bool m_running = false;
    bool m_closeAfterRun = false;
};
