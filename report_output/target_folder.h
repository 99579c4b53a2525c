#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

// Throws ReportError, worded for the user, when the folder that is to hold
// `path` (and its temporary file) is missing or cannot be written.
// `failurePrefix` opens the message, e.g. "Não foi possível gravar a planilha".
void checkTargetFolder(const QString &path, const QString &failurePrefix);

// Writes `path` through a temporary file beside it, renamed over the target
// only when `write` returns true: a failure (ReportError, worded with
// `failurePrefix`) or a stop leaves no partial file and an existing one as it was.
bool saveAtomically(const QString &path, const QString &failurePrefix,
                    const std::function<bool(QIODevice &)> &write);
