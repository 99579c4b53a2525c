#pragma once

#include <QString>

// Reads back a finished xlsx package from `fd` (positioned reads: the
// offset is left alone) and says what is wrong with it, or nothing.
// Every part must inflate whole, match its checksum and be complete XML:
// libxlsxwriter does not check its writes to its temporary files, so a full
// temporary folder gives a package whose sheets lack their rows.
QString xlsxDefect(int fd);
