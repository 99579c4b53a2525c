#pragma once

#include <QString>

// The folder for the program's own temporary files: the one TMPDIR names
// when it exists and can be written, else the system's own (`/tmp`). Throws
// ReportError naming both when neither can be used.
QString usableTemporaryFolder();

// Points TMPDIR at the system's folder when the one it names cannot be used,
// so that nothing of the program's (nor of Qt's) lands at the filesystem's
// root. Called first thing in each program's main().
void settleTemporaryFolder();
