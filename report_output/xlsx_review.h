#pragma once

#include <xlsxwriter.h>

struct PreparedReport;

// The review additions in a workbook being written in constant-memory mode:
// the grand total at `row` of the last product sheet (rows are written in
// order, so this comes before any new sheet), then the sheets "Resumo" and
// "Conferência", each with its column titles in the first row.
void writeXlsxReview(lxw_workbook *workbook, lxw_worksheet *lastProductSheet, int row, const PreparedReport &report);
