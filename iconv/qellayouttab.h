/*
 * qellayouttab.h - the generated tables of the layout engine.
 *
 * The definitions are made at build time by tools/gen_layouttab.py from the
 * Unicode data files (character classes, Arabic joining types and
 * presentation forms), from ICU's CCSID tables (the host pages 420 and 424)
 * and from glibc iconv (the other single-byte pages); see that script for the
 * few places where a page table differs from its source.
 */
#ifndef QELLAYOUTTAB_H
#define QELLAYOUTTAB_H

#include <stdint.h>

namespace qellayout
{

/* Single-byte page to UCS-2, one table per page class; the twelfth is the 864
 * table with isolated forms in place of base letters. 0x001A: no character. */
extern const uint16_t FromSingleByteToUnicode[12][256];
/* UCS-2 to single byte: per class and high-order byte a row number of
 * ExtendedUnicodeToSingleByte (0: none), which the low-order byte indexes. */
extern const uint8_t  MasterUnicodeToSingleByte[12][256];
extern const unsigned ExtendedUnicodeToSingleByteRows;
extern const uint8_t  ExtendedUnicodeToSingleByte[][256];

/* Character classes (UBAT_*): below 16 the class of every character with that
 * high-order byte, else 16 plus a row of ExtendedTable. */
extern const uint8_t  MasterTable[256];
extern const unsigned ExtendedTableRows;
extern const uint8_t  ExtendedTable[][256];

/* Link values of U+0622..U+06D3 and U+FE70..U+FEFC (see uba_getLink), the
 * isolated and initial forms of U+0621..U+064A, and the base letters of
 * U+FE70..U+FEFC. */
extern const uint16_t araLink[178];
extern const uint16_t presLink[141];
extern const uint16_t BaseToIsolated[42];
extern const uint16_t BaseToInitial[42];
extern const uint16_t convertFEto06[141];

} // namespace qellayout

#endif /* QELLAYOUTTAB_H */
