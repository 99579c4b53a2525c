#pragma once

#include <QApplication>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// The application layer: failures never cross Qt's event loop. A handler
// runs under guarded(), which shows any failure's message in an error box.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    // The classic Windows look the program was designed in: 3-D borders,
    // group box captions on their frames. Called by the constructor.
    static void applyLook();

    // Last resort for a handler that was not guarded: Qt's event loop is not
    // exception safe, so nothing may leave notify().
    bool notify(QObject *receiver, QEvent *event) override;

    // Shows a failure's message. Replaceable so that tests do not block on a
    // modal box.
    using ErrorBox = std::function<void(QWidget *parent, const QString &message)>;
    static ErrorBox errorBox;
    static void showError(QWidget *parent, const QString &message);
    // Shows a warning (the run went on); replaceable in the same way.
    static ErrorBox warningBox;
    static void showWarning(QWidget *parent, const QString &message);

    // Runs `handler`; a failure it throws is shown and swallowed. Returns
    // false when it failed.
    static bool guarded(QWidget *parent, const std::function<void()> &handler);
};

// The program's life: create the main window with `create` (a failure there
// is shown and ends the program with status 1, the window never shown), show
// it centred and run the event loop. Returns the exit status.
int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &create);

// The message of the exception being handled, for the error box.
QString currentExceptionMessage();
