#pragma once

class WorkingTable;

// The one order of the report's lines, whatever engine gave the rows and in
// whatever order: product name in Portuguese alphabetical order (accents and
// case only break ties, then the exact text), product code, month in calendar
// order (the empty month first), CFOP. Applied to the folded rows, so sums
// never depend on it.
namespace ReportOrder {

void sort(WorkingTable &table);

} // namespace ReportOrder
