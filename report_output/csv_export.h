#pragma once

#include <QIODevice>

class ProgressSink;
class WorkingTable;

// The working table as CSV: UTF-8 with a BOM, ';' between values, the field
// names first, then each row's values as the report prints them.
// Returns false when the sink asked to stop.
bool writeCsv(QIODevice &out, const WorkingTable &table, ProgressSink &sink);
