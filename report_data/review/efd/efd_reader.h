#pragma once

#include "efd_file.h"
#include "report_error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QIODevice;

// Reads EFD-Contribuições files (layout of the Receita Federal's "Guia Prático
// da EFD-Contribuições", docs/review.md): ISO-8859-1 text, one |REG|field|...|
// record a line, decimals with a comma. It streams, keeps only the records
// the reconciliation needs, and reads M210/M610 by the layout version 0000
// declares. Anything else throws ReportError naming the file (the path as the
// user gave it) and the line.
namespace EfdReader {

// Asked between blocks of the file: true ends the read at once, with Stopped.
using StopRequested = std::function<bool()>;

class Stopped : public ReportError
{
public:
    Stopped() : ReportError(QStringLiteral("Leitura da EFD-Contribuições interrompida.")) {}
};

// Only a regular file is opened: a FIFO, a device or a folder is refused
// without waiting on it.
Efd::File read(const QString &path, const StopRequested &stop = {});
// `name` is what the messages call the file.
Efd::File read(QIODevice &device, const QString &name, const StopRequested &stop = {});

// One file a month, sorted by month; two files of one month are refused.
std::vector<Efd::File> readAll(const QStringList &paths, const StopRequested &stop = {});

} // namespace EfdReader
