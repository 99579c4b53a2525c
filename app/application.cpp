#include "application.h"

#include "display_format.h"
#include "failure_message.h"
#include "message_boxes.h"
#include "shipped_fonts.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("pavessa"));
    setApplicationDisplayName(QStringLiteral("Pavessa"));
    setDesktopFileName(QStringLiteral("pavessa"));
    registerShippedFonts();
    applyLook();
    DisplayFormat::useBrazilianFormsWithoutRegionalSettings();
    // Qt's own dialogs (print, save, message boxes) in the user's language.
    auto *translator = new QTranslator(this);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

void Application::applyLook()
{
    // On Windows the platform's own style (Qt's default there) is the look.
    if (platformName() == QLatin1String("windows"))
        return;
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        MessageBoxes(activeWindow()).error(currentFailureMessage());
        return false;
    }
}

int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &create)
{
    std::unique_ptr<QWidget> window;
    MessageBoxes boxes(nullptr);
    if (!guarded(boxes, [&] { window = create(); }))
        return 1;

    // Centred on the screen it will appear on, frame included where known.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    return QApplication::exec();
}
