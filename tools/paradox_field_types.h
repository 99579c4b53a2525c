#pragma once

// The Paradox field type codes, by pxlib's names: pxlib's own where it is
// built (Linux), the same values where it is not (Windows).
#if __has_include(<paradox.h>) && !defined(_WIN32)
extern "C" {
#include <paradox.h>
}
#else
enum ParadoxFieldTypeCode {
    pxfAlpha = 0x01,
    pxfDate = 0x02,
    pxfShort = 0x03,
    pxfLong = 0x04,
    pxfCurrency = 0x05,
    pxfNumber = 0x06,
    pxfLogical = 0x09,
    pxfMemoBLOb = 0x0C,
    pxfBLOb = 0x0D,
    pxfFmtMemoBLOb = 0x0E,
    pxfOLE = 0x0F,
    pxfGraphic = 0x10,
    pxfTime = 0x14,
    pxfTimestamp = 0x15,
    pxfAutoInc = 0x16,
    pxfBCD = 0x17,
    pxfBytes = 0x18,
};
#endif
