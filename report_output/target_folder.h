#pragma once

#include <QString>

// Throws ReportError, worded for the user, when the folder that is to hold
// `path` (and its temporary file) is missing or cannot be written.
// `failurePrefix` opens the message, e.g. "Não foi possível gravar a planilha".
void checkTargetFolder(const QString &path, const QString &failurePrefix);
