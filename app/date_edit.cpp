#include "date_edit.h"

#include "calendar_date.h"
#include "display_format.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum Part { Day, Month, Year };

// Day, month and year in the order the locale's short date format writes them.
std::array<Part, 3> partOrder(const QLocale &locale)
{
    const QString format = DisplayFormat::shortDateFormat(locale);
    const qsizetype d = format.indexOf(QLatin1Char('d'));
    const qsizetype m = format.indexOf(QLatin1Char('M'));
    const qsizetype y = format.indexOf(QLatin1Char('y'));
    std::array<std::pair<qsizetype, Part>, 3> found{{{d, Day}, {m, Month}, {y, Year}}};
    if (d < 0 || m < 0 || y < 0)
        return {Day, Month, Year};
    std::sort(found.begin(), found.end());
    return {found[0].second, found[1].second, found[2].second};
}

int fullYear(const QString &digits)
{
    const int year = digits.toInt();
    return digits.size() <= 2 ? 2000 + year : year;
}

} // namespace

std::optional<QDate> parseDateText(const QString &text, const QLocale &locale, const QDate &today)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::array<Part, 3> order = partOrder(locale);

    QStringList parts;
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d+$"));
    if (digitsOnly.match(trimmed).hasMatch()) {
        // Without separators day and month take two digits each, the year the rest.
        const qsizetype n = trimmed.size();
        if (n != 4 && n != 6 && n != 8)
            return std::nullopt;
        qsizetype at = 0;
        for (Part part : order) {
            if (part == Year && n == 4)
                continue;
            const qsizetype width = part == Year ? n - 4 : 2;
            parts << trimmed.mid(at, width);
            at += width;
        }
        if (n == 4) {
            // Restore the year's slot so the parts line up with `order`.
            const auto yearAt = std::find(order.begin(), order.end(), Year) - order.begin();
            parts.insert(yearAt, QString());
        }
    } else {
        static const QRegularExpression separators(QStringLiteral("\\D+"));
        parts = trimmed.split(separators, Qt::SkipEmptyParts);
        if (parts.size() == 2) {
            const auto yearAt = std::find(order.begin(), order.end(), Year) - order.begin();
            parts.insert(yearAt, QString());
        }
        if (parts.size() != 3)
            return std::nullopt;
    }

    int day = 0, month = 0, year = today.year();
    for (int i = 0; i < 3; ++i) {
        const QString &value = parts[i];
        switch (order[size_t(i)]) {
        case Day: day = value.toInt(); break;
        case Month: month = value.toInt(); break;
        case Year:
            if (!value.isEmpty()) {
                if (value.size() != 2 && value.size() != 4)
                    return std::nullopt;
                year = fullYear(value);
            }
            break;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

DateEdit::DateEdit(QWidget *parent) : QLineEdit(parent), m_button(new QToolButton(this))
{
    // What can stand in a typed date: digits and separators.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9./\\- ]{0,10}")), this));
    setMaxLength(10);

    m_button->setObjectName(QStringLiteral("dropDownButton"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::ArrowCursor);
    connect(m_button, &QToolButton::clicked, this, [this] {
        if (isPopupVisible())
            hidePopup();
        else
            showPopup();
    });
    connect(this, &QLineEdit::editingFinished, this, &DateEdit::commitText);
    placeButton();
}

QString DateEdit::format() const { return DisplayFormat::shortDateFormat(locale()); }

QDate DateEdit::date() const
{
    // A text still being typed counts as soon as it reads as a date.
    if (isModified()) {
        if (text().trimmed().isEmpty())
            return {};
        if (const auto typed = parseDateText(text(), locale()))
            return *typed;
    }
    return m_date;
}

int DateEdit::dayNumber() const { return CalendarDate::fromQDate(date()); }

void DateEdit::setDate(const QDate &date)
{
    const QDate value = date.isValid() ? date : QDate();
    const bool changed = value != m_date;
    m_date = value;
    setText(value.isValid() ? locale().toString(value, format()) : QString());
    if (changed)
        emit dateChanged(m_date);
}

void DateEdit::commitText()
{
    if (!isModified())
        return;
    if (text().trimmed().isEmpty())
        setDate({});
    else if (const auto typed = parseDateText(text(), locale()))
        setDate(*typed);
    else
        setDate(m_date); // unreadable: the previous date comes back
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    const bool dropKey = event->key() == Qt::Key_F4
        || ((event->modifiers() & Qt::AltModifier) && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up));
    if (dropKey) {
        showPopup();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DateEdit::focusOutEvent(QFocusEvent *event)
{
    // A popup of our own takes focus without the user leaving the field.
    if (!isPopupVisible())
        commitText();
    QLineEdit::focusOutEvent(event);
}

void DateEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButton();
}

void DateEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && m_date.isValid())
        setText(locale().toString(m_date, format()));
}

void DateEdit::placeButton()
{
    // A combo-like arrow button inside the right edge of the frame.
    const int frame = 2;
    const int side = std::max(0, height() - 2 * frame);
    const int width = std::min(side, 17);
    m_button->setGeometry(this->width() - frame - width, frame, width, side);
    setTextMargins(0, 0, width, 0);
}

void DateEdit::showPopup()
{
    commitText();
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        auto *layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(m_calendar);
        m_popup->installEventFilter(this);
        for (QWidget *child : m_popup->findChildren<QWidget *>())
            child->installEventFilter(this);
        const auto pick = [this](const QDate &picked) {
            hidePopup();
            setDate(picked);
            setModified(false);
        };
        connect(m_calendar, &QCalendarWidget::clicked, this, pick);
        connect(m_calendar, &QCalendarWidget::activated, this, pick);
    }
    m_calendar->setLocale(locale());
    m_calendar->setFirstDayOfWeek(locale().firstDayOfWeek());
    const QDate shown = m_date.isValid() ? m_date : QDate::currentDate();
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());

    m_popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popup->width())));
    }
    m_popup->move(at);
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DateEdit::hidePopup()
{
    if (m_popup)
        m_popup->hide();
}

bool DateEdit::isPopupVisible() const { return m_popup && m_popup->isVisible(); }

bool DateEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes the calendar and leaves the editor as it was.
    if (m_popup && event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == m_popup
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        hidePopup();
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}
