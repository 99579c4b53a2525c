#include "enter_tab.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace {

// focusNextPrevChild() is protected; this reaches it for any widget, so the
// move is the window's own Tab move, skipping unchecked radio buttons of a
// group as Tab does, and never a Tab key sent into a control (a date editor
// would take it as "next section").
struct FocusAccess : QWidget {
    using QWidget::focusNextPrevChild;
};

bool isButtonLike(const QWidget *widget)
{
    return qobject_cast<const QPushButton *>(widget) || qobject_cast<const QRadioButton *>(widget)
        || qobject_cast<const QCheckBox *>(widget);
}

} // namespace

EnterTab::EnterTab(QWidget *window) : QObject(window), m_window(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

EnterTab::~EnterTab()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool EnterTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto *target = static_cast<QWidget *>(watched);
    if (target->window() != m_window)
        return false;

    if (isButtonLike(target) && target->isEnabled())
        static_cast<QAbstractButton *>(target)->click();
    else
        (m_window->*&FocusAccess::focusNextPrevChild)(true);
    return true;
}
