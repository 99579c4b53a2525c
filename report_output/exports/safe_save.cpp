#include "safe_save.h"

#include "host_files.h"
#include "report_error.h"

#include <QDir>

#include <QRandomGenerator>

#include <cctype>
#include <cerrno>
#include <cstring>

// What every platform's save shares: names, messages and the save loop. The
// file system work is in safe_save_posix.cpp and safe_save_windows.cpp.

namespace {

// Short and fixed, so it fits wherever the target's name fits, even a name
// at the file system's 255-byte limit; recognisable, so a leftover of a
// killed save can be told apart from anybody else's file and removed.
constexpr char TemporaryPrefix[] = ".~pavessa.";
constexpr int TemporaryRandomLength = 8;

} // namespace

// C library error numbers, as both the save and the spreadsheet library give
// them; the few Windows' C library lacks are left out there.
QString fileErrorCause(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC: return QStringLiteral("disco cheio.");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("cota de disco esgotada.");
#endif
    case EACCES:
    case EPERM: return QStringLiteral("sem permissão.");
    case ENAMETOOLONG: return QStringLiteral("nome longo demais.");
    case EROFS: return QStringLiteral("o disco é somente leitura.");
    case EIO: return QStringLiteral("erro de leitura ou gravação no disco.");
    case EFBIG: return QStringLiteral("arquivo grande demais para este disco.");
    case ENOENT: return QStringLiteral("a pasta não existe.");
    case ENOTDIR: return QStringLiteral("parte do caminho não é uma pasta.");
    case EISDIR: return QStringLiteral("é uma pasta.");
    case ELOOP: return QStringLiteral("links simbólicos demais no caminho.");
    case EMFILE:
    case ENFILE: return QStringLiteral("arquivos abertos demais.");
    case ENOMEM: return QStringLiteral("memória insuficiente.");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("o arquivo está em uso.");
    case EXDEV: return QStringLiteral("o arquivo temporário ficou em outro disco.");
#ifdef ESTALE
    case ESTALE: return QStringLiteral("a pasta de rede não está mais disponível.");
#endif
    default:
        return QStringLiteral("erro do sistema %1 (%2).")
            .arg(errorNumber)
            .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}

bool isFileSystemError(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EIO:
    case EFBIG:
    case EACCES:
    case EPERM:
    case EROFS:
    case EMFILE:
    case ENFILE:
    case ENOENT:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return true;
    default: return false;
    }
}

QByteArray SafeSave::temporaryName()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name(TemporaryPrefix);
    for (int i = 0; i < TemporaryRandomLength; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    return name;
}

bool SafeSave::isTemporaryName(const QByteArray &name)
{
    const qsizetype prefix = qsizetype(sizeof TemporaryPrefix - 1);
    if (name.size() != prefix + TemporaryRandomLength || !name.startsWith(TemporaryPrefix))
        return false;
    for (qsizetype i = prefix; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

void SafeSave::check(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles)
{
    const SafeSave probe(path, failurePrefix, hostFiles, CheckOnly{});
}

QString SafeSave::failure(const QString &cause) const
{
    return QStringLiteral("%1 \"%2\": %3").arg(m_prefix, m_shownPath, cause);
}

void SafeSave::fail(const QString &cause) const { throw ReportError(failure(cause)); }

void SafeSave::refuseReadFiles(const QString &full, const HostFiles &hostFiles) const
{
    const QString host = hostFiles.clash(full);
    if (!host.isEmpty())
        fail(QStringLiteral("o destino é um arquivo do banco de dados de origem (\"%1\"), que o programa só lê. "
                            "Escolha outro nome ou outra pasta.")
                 .arg(QDir::toNativeSeparators(host)));
    const QString input = hostFiles.readFileClash(full);
    if (!input.isEmpty())
        fail(QStringLiteral("o destino é um arquivo que o relatório lê (\"%1\") e não será substituído. "
                            "Escolha outro nome ou outra pasta.")
                 .arg(QDir::toNativeSeparators(input)));
}

bool saveAtomically(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles, ProgressSink &sink,
                    const std::function<bool(SafeSave &, ProgressSink &)> &write)
{
    // Passes progress on, and stops the writer at its next row once a write
    // has failed: the rest of the file would go nowhere.
    class StoppingSink final : public ProgressSink
    {
    public:
        StoppingSink(ProgressSink &outer, const SafeSave &save) : m_outer(outer), m_save(save) {}
        void setMaximum(int maximum) override { m_outer.setMaximum(maximum); }
        void setPosition(int position) override { m_outer.setPosition(position); }
        void advance() override { m_outer.advance(); }
        void processEvents() override { m_outer.processEvents(); }
        bool stopRequested() const override { return m_save.failed() || m_outer.stopRequested(); }

    private:
        ProgressSink &m_outer;
        const SafeSave &m_save;
    };

    SafeSave save(path, failurePrefix, hostFiles);
    StoppingSink stopping(sink, save);
    const bool completed = write(save, stopping);
    if (save.failed())
        save.commit(); // throws with the cause
    if (!completed || sink.stopRequested())
        return false;
    save.commit();
    return true;
}
