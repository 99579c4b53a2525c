#pragma once

#include <QDate>
#include <QLineEdit>
#include <QLocale>

#include <optional>

class QCalendarWidget;
class QFrame;
class QToolButton;

// Reads a date as a user types it under the given regional settings: the
// short date format's order of day, month and year, with any separators or
// none ("15/03/2011", "15-3-2011", "15032011", "150311", "1503" for this
// year). Two-digit years are taken as 20yy. Empty or unreadable: nullopt.
std::optional<QDate> parseDateText(const QString &text, const QLocale &locale = QLocale(),
                                   const QDate &today = QDate::currentDate());

// A date editor that can be empty, with a drop-down calendar. Empty, its text
// is empty and its date is the null QDate (no date for the run).
// What is typed is read when editing finishes (Enter, leaving the field) and
// then shown in the locale's short date format; an unreadable text gives the
// previous date back.
class DateEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

    QDate date() const;              // null QDate when empty
    void setDate(const QDate &date); // a null or invalid date empties it
    int dayNumber() const;           // from 30/12/1899, CalendarDate::NullDate when empty
    bool isEmpty() const { return !date().isValid(); }

    void showPopup();
    void hidePopup();
    QCalendarWidget *calendar() const { return m_calendar; } // nullptr until first shown
    bool isPopupVisible() const;

signals:
    void dateChanged(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitText();
    QString format() const;
    void placeButton();

    QDate m_date;
    QToolButton *m_button;
    QFrame *m_popup = nullptr; // the drop-down window, framed like a menu
    QCalendarWidget *m_calendar = nullptr;
};
