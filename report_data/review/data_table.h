#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The law tables shipped with the program: UTF-8, ';'-separated, '#' comment
// lines, one header line.
namespace DataTable {

// Calls `row` with the cells and the 1-based line number of each data line.
void forEachRow(const QByteArray &csv, const std::function<void(const QStringList &cells, qsizetype line)> &row);

// A table compiled into the program; throws ReportError naming `what` when missing.
QByteArray resource(const QString &path, const QString &what);

} // namespace DataTable
