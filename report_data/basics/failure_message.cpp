#include "failure_message.h"

#include "report_error.h"

#include <QStringDecoder>

#include <new>

namespace {

QString withDoing(const QString &doing, const QString &cause)
{
    if (!doing.isEmpty())
        return QStringLiteral("Não foi possível %1: %2").arg(doing, cause);
    return cause.left(1).toUpper() + cause.mid(1);
}

} // namespace

QString libraryText(const char *text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(text);
    return utf8.hasError() ? QString::fromLocal8Bit(text) : decoded;
}

QString failureMessage(const std::exception_ptr &failure, const QString &doing)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ReportError &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return withDoing(doing,
                         QStringLiteral("memória insuficiente. Feche outros programas ou escolha um período "
                                        "menor e tente de novo."));
    } catch (const std::exception &e) {
        // A library's own words, usually English: kept after ours so the cause is not lost.
        return withDoing(doing, QStringLiteral("erro inesperado (%1).").arg(libraryText(e.what())));
    } catch (...) {
        return withDoing(doing, QStringLiteral("erro desconhecido."));
    }
}

QString currentFailureMessage(const QString &doing) { return failureMessage(std::current_exception(), doing); }

bool guarded(Notices &notices, const std::function<void()> &job, const QString &doing)
{
    try {
        job();
        return true;
    } catch (...) {
        notices.error(currentFailureMessage(doing));
        return false;
    }
}
