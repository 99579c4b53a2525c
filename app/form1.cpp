#include "form1.h"

#include "alias_check.h"
#include "date_edit.h"
#include "enter_tab.h"
#include "gauge.h"
#include "login_dialog.h"
#include "message_boxes.h"
#include "radio_group.h"
#include "report_error.h"
#include "report_preview.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The first installed family of those that stand in for a designed one.
QString installedFamily(std::initializer_list<const char *> candidates)
{
    const QStringList families = QFontDatabase::families();
    for (const char *candidate : candidates) {
        const QString family = QString::fromLatin1(candidate);
        if (families.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return QString::fromLatin1(*candidates.begin());
}

// 8 pt at 96 dpi is 11 pixels: the designed height, whatever the screen's dpi.
QFont designFont(std::initializer_list<const char *> candidates)
{
    QFont font(installedFamily(candidates));
    font.setPixelSize(11);
    return font;
}

// Names a component and puts it at its designed place (96-dpi pixels).
template<typename W>
W *placed(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

namespace {

ReportRun openRun(HostDatabase &database)
{
    // The connection is open but the tax table is not: what else is missing
    // is told in the same box, so one look at it shows all that must be fixed.
    try {
        return ReportRun(database);
    } catch (const ReportError &e) {
        throw ReportError(AliasCheck::withFindings(e.message(), database));
    }
}

} // namespace

// A server that wants a password none of its own sources gave asks through
// the login dialog.
HostReport::HostReport(const QString &alias) : m_database(alias, askCredentials), m_run(openRun(m_database)) {}

TForm1::TForm1(std::unique_ptr<HostReport> report, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_report(std::move(report)),
      m_presenter(std::make_unique<PreviewPresenter>(this, m_report ? m_report->files() : HostFiles()))
{
    createControls();
}

TForm1::~TForm1() = default;

void TForm1::createControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pavessa"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("pavessa"), QIcon(QStringLiteral(":/pavessa.svg"))));
    resize(389, 189);

    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);
    // MS Sans Serif and Verdana are Windows fonts: Liberation Sans and DejaVu
    // Sans are the nearest installed designs.
    setFont(designFont({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"}));

    GroupBox1 = placed(new QGroupBox(QStringLiteral("Seleção"), this), "GroupBox1", 8, 6, 369, 129);
    GroupBox1->setFont(designFont({"Verdana", "DejaVu Sans", "Liberation Sans"}));

    Label2 = placed(new QLabel(QStringLiteral("Dt. Inicial"), GroupBox1), "Label2", 16, 28, 55, 13);
    cxDateEdit1 = placed(new DateEdit(GroupBox1), "cxDateEdit1", 80, 24, 105, 21);
    Label3 = placed(new QLabel(QStringLiteral("Dt. Final"), GroupBox1), "Label3", 195, 28, 47, 13);
    cxDateEdit2 = placed(new DateEdit(GroupBox1), "cxDateEdit2", 248, 24, 106, 21);
    RadioGroup1 = placed(new RadioGroup(QStringLiteral("Movimento"),
                                        {QStringLiteral("Vendas"), QStringLiteral("Compras")}, 2, GroupBox1),
                         "RadioGroup1", 19, 54, 336, 43);
    RadioGroup1->setItemIndex(0);

    // Children of the window, not of the group box, over its lower edge.
    cxButton2 = placed(new QPushButton(QStringLiteral("Relatório"), this), "cxButton2", 208, 120, 75, 25);
    connect(cxButton2, &QPushButton::clicked, this, &TForm1::cxButton2Click);
    cxButton1 = placed(new QPushButton(QStringLiteral("Sair"), this), "cxButton1", 288, 120, 75, 25);
    connect(cxButton1, &QPushButton::clicked, this, &TForm1::cxButton1Click);
    Gauge1 = placed(new Gauge(this), "Gauge1", 8, 160, 369, 19);
    Gauge1->setPosition(0);

    setTabOrder(cxDateEdit1, cxDateEdit2);
    setTabOrder(cxDateEdit2, RadioGroup1->button(0));
    setTabOrder(RadioGroup1->button(0), RadioGroup1->button(1));
    setTabOrder(RadioGroup1->button(1), cxButton2);
    setTabOrder(cxButton2, cxButton1);
    cxDateEdit1->setFocus(Qt::OtherFocusReason);

    ACBrEnterTab1 = new EnterTab(this);
    ACBrEnterTab1->setObjectName(QStringLiteral("ACBrEnterTab1"));
}

void TForm1::setPresenter(std::unique_ptr<ReportPresenter> presenter) { m_presenter = std::move(presenter); }

void TForm1::cxButton2Click()
{
    if (m_running)
        return;
    m_running = true;
    Gauge1->clearStop();
    MessageBoxes boxes(this);
    guarded(boxes, [this] { runReport(); });
    m_running = false;
    if (m_closeAfterRun)
        close();
}

void TForm1::runReport()
{
    if (!m_report)
        return;
    ReportRun &run = m_report->run();
    // Taken as the run starts: the window stays live while it runs, and what
    // is edited meanwhile is for the next run, not this report's headings.
    const FixedSelection chosen(m_selection.startDate(), m_selection.endDate(), m_selection.movement(),
                                m_selection.startText(), m_selection.endText());
    if (run.execute(chosen, *Gauge1) != ReportRun::Outcome::Completed)
        return;
    // The date and time the report shows are those at which it is prepared.
    if (m_presenter)
        m_presenter->present(PreparedReport(run.table(), run.headings(), QDateTime::currentDateTime()));
    // After the preview, so the report is seen first and the warning read with it in mind.
    if (!run.readWarnings().isEmpty())
        MessageBoxes(this).warning(run.readWarnings().message());
}

void TForm1::cxButton1Click() { close(); }

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // The run is on the stack below this event: stop it at its next row
        // and close once it has returned.
        m_closeAfterRun = true;
        Gauge1->requestStop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

namespace {

// An empty editor is no date; the run binds it as the engine's null date.
PeriodDate periodDate(const DateEdit &edit) { return edit.isEmpty() ? PeriodDate() : PeriodDate(edit.date()); }

} // namespace

PeriodDate TForm1::WindowSelection::startDate() const { return periodDate(*m_form.cxDateEdit1); }
PeriodDate TForm1::WindowSelection::endDate() const { return periodDate(*m_form.cxDateEdit2); }

Movement TForm1::WindowSelection::movement() const
{
    return m_form.RadioGroup1->itemIndex() == 0 ? Movement::Sales : Movement::Purchases;
}

QString TForm1::WindowSelection::startText() const
{
    return m_form.cxDateEdit1->isEmpty() ? QString() : m_form.cxDateEdit1->displayText();
}

QString TForm1::WindowSelection::endText() const
{
    return m_form.cxDateEdit2->isEmpty() ? QString() : m_form.cxDateEdit2->displayText();
}
