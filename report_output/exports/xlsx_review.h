#pragma once

#include <xlsxwriter.h>

#include <functional>

class PreparedReport;

// The review additions in a workbook being written in constant-memory mode:
// the grand total at `row` of the last product sheet (rows are written in
// order, so this comes before any new sheet), then the sheets "Resumo" and
// "Conferência", each with its column titles in the first row. `check` is
// handed every libxlsxwriter result and throws on a failure.
void writeXlsxReview(lxw_workbook *workbook, lxw_worksheet *lastProductSheet, int row, const PreparedReport &report,
                     const std::function<void(lxw_error)> &check);
