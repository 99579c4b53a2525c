#pragma once

#include "efd_file.h"

#include <QString>
#include <QStringList>

#include <vector>

class QIODevice;

// Reads EFD-Contribuições files (layout of the Receita Federal's "Guia Prático
// da EFD-Contribuições", docs/review.md): ISO-8859-1 text, one |REG|field|...|
// record a line, decimals with a comma. It streams, keeps only the records
// the reconciliation needs, and reads M210/M610 by the layout version 0000
// declares. Anything else throws ReportError naming the file and the line.
namespace EfdReader {

Efd::File read(const QString &path);
// `name` is what the messages call the file.
Efd::File read(QIODevice &device, const QString &name);

// One file a month, sorted by month; two files of one month are refused.
std::vector<Efd::File> readAll(const QStringList &paths);

} // namespace EfdReader
