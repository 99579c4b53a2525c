#pragma once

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

// The selection window "Pavessa": a period and a movement, "Relatório" to run
// the report with the gauge showing progress, "Sair" to leave. It owns the
// host database connection, the report run with its tax table, the working
// table and the headings for the program's whole life. Creating it opens the
// tax table, so a host database without one fails here (ReportError), the
// message followed by the alias check's findings.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(const QString &alias = QStringLiteral("TAVORIN"), QWidget *parent = nullptr);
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
    const WorkingTable &workingTable() const { return m_table; }
    const ReportHeadings &headings() const { return m_headings; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's controls as the run reads them, each time it asks.
    class WindowSelection final : public Selection
    {
    public:
        explicit WindowSelection(const TForm1 &form) : m_form(form) {}
        int startDate() const override;
        int endDate() const override;
        int movementIndex() const override;
        QString startText() const override;
        QString endText() const override;

    private:
        const TForm1 &m_form;
    };

    void createControls();
    void runReport();
    ReportRun openRun();

    HostDatabase m_database;
    WorkingTable m_table;
    ReportHeadings m_headings;
    ReportRun m_run;
    std::unique_ptr<ReportPresenter> m_presenter;
    WindowSelection m_selection{*this};
    bool m_running = false;
    bool m_closeAfterRun = false;
};
