#pragma once

// Adds the fonts shipped in the "fonts" folder beside the program (the
// Windows installation has one) to the fonts Qt knows, so that the report
// is set in the same fonts as on Linux, whatever the machine has installed.
// Returns how many fonts were added; without the folder, none.
int registerShippedFonts();
