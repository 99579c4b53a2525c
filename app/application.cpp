#include "application.h"

#include "display_format.h"
#include "report_error.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

#include <exception>

namespace {

void defaultErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox::critical(parent, QStringLiteral("Erro"), message);
}

void defaultWarningBox(QWidget *parent, const QString &message)
{
    QMessageBox::warning(parent, QStringLiteral("Aviso"), message);
}

} // namespace

Application::ErrorBox Application::errorBox = defaultErrorBox;
Application::ErrorBox Application::warningBox = defaultWarningBox;

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("pavessa"));
    setApplicationDisplayName(QStringLiteral("Pavessa"));
    setDesktopFileName(QStringLiteral("pavessa"));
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
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showError(activeWindow(), currentExceptionMessage());
        return false;
    }
}

void Application::showError(QWidget *parent, const QString &message)
{
    if (errorBox)
        errorBox(parent, message);
}

void Application::showWarning(QWidget *parent, const QString &message)
{
    if (warningBox)
        warningBox(parent, message);
}

bool Application::guarded(QWidget *parent, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        showError(parent, currentExceptionMessage());
        return false;
    }
}

QString currentExceptionMessage()
{
    try {
        throw;
    } catch (const ReportError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Erro desconhecido.");
    }
}

int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &create)
{
    std::unique_ptr<QWidget> window;
    if (!Application::guarded(nullptr, [&] { window = create(); }))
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
