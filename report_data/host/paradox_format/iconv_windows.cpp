#include "iconv.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

// Each byte's UTF-8 form; empty for a byte the code page leaves undefined.
struct SingleByteTable {
    std::array<std::string, 256> utf8;
};

unsigned codePageNumber(const char *name)
{
    std::string n;
    for (const char *p = name; *p; ++p)
        n += char(std::toupper(static_cast<unsigned char>(*p)));
    if (n == "LATIN1" || n == "ISO-8859-1" || n == "ISO8859-1")
        return 28591;
    for (const char *prefix : {"WINDOWS-", "CP", "IBM"})
        if (n.rfind(prefix, 0) == 0)
            return unsigned(std::strtoul(n.c_str() + std::strlen(prefix), nullptr, 10));
    return 0;
}

} // namespace

iconv_t iconv_open(const char *to, const char *from)
{
    const unsigned codePage = codePageNumber(from);
    CPINFO info{};
    if (std::string(to) != "UTF-8" || codePage == 0 || !::GetCPInfo(codePage, &info) || info.MaxCharSize != 1) {
        errno = EINVAL;
        return iconv_t(-1);
    }
    auto *table = new SingleByteTable; // owned by the caller until iconv_close
    for (int b = 0; b < 256; ++b) {
        const char in = char(b);
        wchar_t wide[2] = {};
        if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, wide, 2) != 1)
            continue;
        char utf8[4] = {};
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, 1, utf8, 4, nullptr, nullptr);
        table->utf8[size_t(b)].assign(utf8, size_t(n > 0 ? n : 0));
    }
    return table;
}

int iconv_close(iconv_t cd)
{
    delete static_cast<SingleByteTable *>(cd);
    return 0;
}

size_t iconv(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft)
{
    if (!in || !*in)
        return 0; // a single-byte code page keeps no state to reset
    const auto *table = static_cast<const SingleByteTable *>(cd);
    while (*inLeft > 0) {
        const std::string &utf8 = table->utf8[static_cast<unsigned char>(**in)];
        if (utf8.empty()) {
            errno = EILSEQ;
            return size_t(-1);
        }
        if (utf8.size() > *outLeft) {
            errno = E2BIG;
            return size_t(-1);
        }
        std::memcpy(*out, utf8.data(), utf8.size());
        *out += utf8.size();
        *outLeft -= utf8.size();
        ++*in;
        --*inLeft;
    }
    return 0;
}
