#pragma once

#include "source_rows.h"

#include <vector>

// Merges the rows of consecutive day ranges of one statement that ends with
// ORDER BY NOME into the order that statement run whole gives: by the bytes
// of NOME in UTF-8 (the engine's BINARY order), equal names in range order,
// so the fold meets each key's first row as one statement would. Each part
// gives its memory back as it is taken, so the rows are not held twice.
// False, with `into` left empty, when a part is not in that order: the
// engine then ordered otherwise, and the merge would not give its order.
bool mergeByName(std::vector<SourceRows> &parts, SourceRows &into);
