#pragma once

#include <QByteArray>
#include <QString>

// A sort key for product names in Portuguese order, the same on every system:
// compared byte by byte, keys order names by letters (accents and case
// ignored), then accents, then case; spaces before punctuation, punctuation
// before digits, digits before letters, as the common collation tables do.
// The system's own collator is not used: Windows (and Wine) and ICU disagree
// on names such as "4 Rincões" against "Café do Coreto".
QByteArray portugueseSortKey(const QString &name);
