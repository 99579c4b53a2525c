#pragma once

#include <QApplication>

#include <functional>
#include <memory>

class QWidget;

// The application layer: failures never cross Qt's event loop. A handler
// runs under guarded() (failure_message.h) with the window's MessageBoxes,
// which shows any failure's message in an error box.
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
};

// The program's life: create the main window with `create` (a failure there
// is shown and ends the program with status 1, the window never shown), show
// it centred and run the event loop. Returns the exit status.
int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &create);
