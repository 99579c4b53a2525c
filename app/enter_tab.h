#pragma once

#include <QObject>

class QWidget;

// Enter acts as Tab in one window: on a push button, radio button or check
// box it presses the control; on any other control it moves focus to the
// next control in the window's tab order. The Enter press is consumed; other
// keys pass unchanged. It watches the whole application so that every key
// press reaches it before the focused control.
class EnterTab : public QObject
{
    Q_OBJECT
public:
    explicit EnterTab(QWidget *window);
    ~EnterTab() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};
