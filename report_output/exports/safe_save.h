#pragma once

#include "progress_sink.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

class HostFiles;

// The cause of a failed file operation, in Portuguese ("disco cheio").
QString fileErrorCause(int errorNumber);
// Whether errno `errorNumber` tells of the disk or the file system (full,
// no permission, read only...) rather than of the caller.
bool isFileSystemError(int errorNumber);

// Reads `size` bytes at `offset` of the open file `fd`, leaving its offset
// alone; false on a short read or an error.
bool readFileAt(int fd, qint64 offset, void *buffer, qint64 size);

// A name of the existing file or folder `path` that C libraries opening by
// narrow (char) names open whatever their conversion: on POSIX the path's
// bytes; on Windows a plain ASCII spelling under MAX_PATH, the path itself or
// its short 8.3 name. Empty when there is none.
QByteArray narrowFileName(const QString &path);

// One save of a report file: a temporary file in the target's folder that
// replaces the target in one step when committed. Until then the target, if
// any, stays as it was; a save that is dropped leaves nothing behind.
//
// The target is resolved first. A symbolic link is followed only where the
// kernel's protected_symlinks rule would follow it (in a sticky folder that
// anyone may write to, only a link of the user's own or of the folder's
// owner). The save is refused when the resolved target is a host database
// file (`hostFiles`), a folder, a device, FIFO or socket, or a file the user
// may not change, or a file the run reads (the alias file, an EFD file),
// also through a link or a hard link. Every refusal and failure is a ReportError that names the
// target and the cause, opened by `failurePrefix`.
class SafeSave
{
public:
    SafeSave(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles);
    ~SafeSave();
    // The refusals of the constructor, without creating anything.
    static void check(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles);
    SafeSave(const SafeSave &) = delete;
    SafeSave &operator=(const SafeSave &) = delete;

    // The temporary file, for writers that take a device. A failed write
    // shows in failed() and is reported by commit().
    QIODevice &device();
    // A name that opens the temporary file, for libraries that open by name
    // (narrowly on POSIX only: see narrowFileName()).
    QString reopenablePath() const;
    // The temporary file as a C descriptor, for reading it back.
    int descriptor() const;
    bool failed() const;

    // Makes the file the target; throws ReportError.
    void commit();
    // The failure message for this target.
    QString failure(const QString &cause) const;

    // The temporary names that saves give, for telling leftovers apart.
    static bool isTemporaryName(const QByteArray &name);

private:
    class Device;
    struct Native; // the platform's handles and the target's identity
    struct CheckOnly {};
    SafeSave(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles, CheckOnly);
    void resolve(const QString &path);
    void checkTarget(const HostFiles &hostFiles);
    // Refuses the resolved target `full` when it is one of `hostFiles`.
    void refuseReadFiles(const QString &full, const HostFiles &hostFiles) const;
    void openFolder();
    void removeLeftovers();
    void createTemporary();
    void linkTemporary();
    [[noreturn]] void fail(const QString &cause) const;
    static QByteArray temporaryName();

    QString m_prefix;
    QString m_shownPath; // the path as the user gave it
    QByteArray m_folder; // canonical
    QByteArray m_name;   // last part inside m_folder, not a link
    bool m_targetExists = false;
    std::unique_ptr<Native> m_native;
    QByteArray m_temporaryName;
    bool m_committed = false;
    std::unique_ptr<Device> m_device;
};

// Writes `path` through a SafeSave: `write` gets the save and a sink that
// also stops it once a write has failed. Returns false when the sink asked to
// stop: then nothing was changed.
bool saveAtomically(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles, ProgressSink &sink,
                    const std::function<bool(SafeSave &, ProgressSink &)> &write);
