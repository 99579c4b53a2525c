#pragma once

// The part of iconv the Paradox reader uses, for Windows, whose C library has
// none: single-byte code pages ("CP850", "CP1252", "ISO-8859-1"...) to UTF-8,
// through the code page tables Windows itself keeps.
#include <cstddef>

typedef void *iconv_t;

iconv_t iconv_open(const char *to, const char *from);
int iconv_close(iconv_t cd);
size_t iconv(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft);
