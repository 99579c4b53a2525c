#pragma once

#include <QString>

// The variable that names the temporary folder: TMPDIR, or TMP on Windows.
#ifdef Q_OS_WIN
inline constexpr char temporaryFolderVariable[] = "TMP";
#else
inline constexpr char temporaryFolderVariable[] = "TMPDIR";
#endif

// The folder for the program's own temporary files: the one TMPDIR (TMP) names
// when a file can be made in it, else the system's own (`/tmp`). Throws
// ReportError naming both when neither can be used.
QString usableTemporaryFolder();

// The system's own temporary folder (`/tmp`), whatever TMPDIR (TMP) says.
QString systemTemporaryFolder();

// Points TMPDIR (TMP) at the system's folder when the one it names cannot be used,
// so that nothing of the program's (nor of Qt's) lands at the filesystem's
// root. Without XDG_RUNTIME_DIR, the runtime folder Qt makes there for
// itself is removed at the program's exit. Called first thing in each
// program's main().
void settleTemporaryFolder();
