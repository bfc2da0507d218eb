/*
 * qeliconv_tab.h - the built-in fallback tables (256 bytes each, indexed by
 * one byte) of the conversion interface.
 */
#ifndef QELICONV_TAB_H
#define QELICONV_TAB_H

#include <stdint.h>

namespace qeliconv
{

// Lookup tables that convert one byte at a time between four EBCDIC pages and either ASCII 850 or
// Unicode, with a separate table for each direction.
extern const uint8_t ascii850_to_ebcdic37[256];
extern const uint8_t ebcdic37_to_ascii850[256];
// The index must stay within 0 to 255: a UCS-2 unit such as 0x0100 lies past the end.
extern const uint8_t unicode_to_ebcdic37[256];
// Entries are single bytes, so results cannot exceed U+00FF.
extern const uint8_t ebcdic37_to_unicode[256];
extern const uint8_t ascii850_to_ebcdic277[256];
extern const uint8_t ebcdic277_to_ascii850[256];
extern const uint8_t unicode_to_ebcdic277[256];
extern const uint8_t ebcdic277_to_unicode[256];
extern const uint8_t ascii850_to_ebcdic500[256];
extern const uint8_t ebcdic500_to_ascii850[256];
extern const uint8_t unicode_to_ebcdic500[256];
extern const uint8_t ebcdic500_to_unicode[256];
extern const uint8_t ascii850_to_ebcdic1047[256];
extern const uint8_t ebcdic1047_to_ascii850[256];
extern const uint8_t unicode_to_ebcdic1047[256];
extern const uint8_t ebcdic1047_to_unicode[256];

} // namespace qeliconv

#endif /* QELICONV_TAB_H */
