/*
 * uc_conv.h - the conversion table engine and its table files.
 *
 * A conversion table file describes one code page against UCS-2. It is
 * loaded whole and shared through the start-up handle's table cache. All
 * numbers in the file are little-endian; offsets are from the start of the
 * file, "units" are 4-byte units. Layout:
 *
 *   common header (628 bytes): size u32 @0 (whole file), bom u16 @4 (0xFFFE),
 *   version u8 @6 (1), release u8 @7 (0), copyright @8 (70), class u16 @78,
 *   sub_uni u16 @80 (unused), subchar @82 (32, terminated), cs_name @114
 *   (257), locale @371 (257).
 *
 *   1 single-byte: U2Mof4set u16[256] @628 (row of 256 bytes per high byte),
 *     M2Utable u16[256] @1140, undef_uni u16 @1652, undef_char u8 @1654.
 *   2 double-byte: U2Mof4set @628 (rows of 256 two-byte codes, first byte
 *     first, FF FF undefined, below 256 one byte), M2Uof4set u16[256] @1140
 *     (entry 0: row of one-byte characters; entry b: row of the pairs with
 *     first byte b), code_len u16[256] @1652.
 *   3 multi-byte: U2Mof4set @628 (rows of 256 {stem_index u16, code u16}),
 *     M2Uof4set @1140 (one-byte: the UCS-2 value; lead byte: unit offset of
 *     the first {n_slots u16, l_value u16, next u16[n_slots]} row),
 *     code_len @1652 (0xFFFF: no character begins so), stems of 32 bytes
 *     {stem[30], stem_len u16} @2164.
 *   4 stateful EBCDIC: U2Mof4set @628 and M2Uof4set @1140 as double-byte;
 *     shift-out 0x0E, shift-in 0x0F.
 *
 * Included by the table module and its tests.
 */
#ifndef UC_CONV_H
#define UC_CONV_H

#include "qeliconv.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum {
    UC_HDR_SIZE = 628,
    UC_OFF_SIZE = 0,
    UC_OFF_BOM = 4,
    UC_OFF_VERSION = 6,
    UC_OFF_RELEASE = 7,
    UC_OFF_COPYRIGHT = 8,
    UC_OFF_CLASS = 78,
    UC_OFF_SUB_UNI = 80,
    UC_OFF_SUBCHAR = 82,
    UC_SUBCHAR_SIZE = 32,
    UC_OFF_CS_NAME = 114,
    UC_OFF_LOCALE = 371,
    UC_OFF_U2M = 628,
    UC_OFF_M2U = 1140,
    UC_OFF_CODE_LEN = 1652,
    UC_OFF_UNDEF_UNI = 1652,
    UC_OFF_UNDEF_CHAR = 1654,
    UC_OFF_STEMS = 2164,
    UC_STEM_SIZE = 32,
    UC_STEM_MAX = 30
};

/* No valid table is larger: rows start within the first 262,140 bytes and
 * the stem table ends before 2164 + 65,536 x 32 bytes. A larger file is
 * refused before anything is allocated for it. */
#define UC_TABLE_MAX (4u << 20)

/* Table classes. */
enum { UC_CLASS_SBCS = 1, UC_CLASS_DBCS = 2, UC_CLASS_MBCS = 3, UC_CLASS_EBCDIC_S = 4 };

#define UC_BOM_VERSION 0x0001FFFEu /* the 32-bit value at offset 4 */
#define UC_UNDEF 0xFFFFu
#define UC_SHIFT_OUT 0x0E
#define UC_SHIFT_IN 0x0F

/* Modifier values. */
enum { UC_MAP_NONE = 0, UC_MAP_IRV = 1 };
enum { UC_SUB_NO = 0, UC_SUB_TO_UCS = 1, UC_SUB_FROM_UCS = 2, UC_SUB_YES = 3 };

/* Engine results (also the errno-like codes of the character-count entries). */
enum {
    UC_OK = 0,
    UC_BAD_HANDLE = 1,
    UC_SUB_LONG = 3,
    UC_BAD_TABLE = 4,
    UC_NO_TABLE = 5,
    UC_NO_MEMORY = 6,
    UC_OUT_FULL = 7,
    UC_BAD_CHAR = 8,
    UC_TRUNCATED = 9,
    UC_NO_NAME = 100
};

/* One UCS-2 unit in machine order at any alignment. */
static inline uint16_t uc_load_ucs(const void *p)
{
    uint16_t c;
    memcpy(&c, p, 2);
    return c;
}

static inline void uc_store_ucs(void *p, uint16_t c)
{
    memcpy(p, &c, 2);
}

/* A little-endian 16-bit number of a table image. */
static inline uint16_t uc_get16(const uint8_t *t, size_t off)
{
    return static_cast<uint16_t>(t[off] | (t[off + 1] << 8));
}

/* The byte of c in a single-byte table, or -1 when c is undefined (a row
 * byte equal to undef_char, unless c is undef_uni). */
static inline int uc_sbcs_byte(const uint8_t *t, uint16_t c)
{
    uint8_t b = t[static_cast<size_t>(uc_get16(t, UC_OFF_U2M + 2 * (c >> 8))) * 4 + (c & 0xFF)];
    if (b == t[UC_OFF_UNDEF_CHAR] && c != uc_get16(t, UC_OFF_UNDEF_UNI))
        return -1;
    return b;
}

/* A table of the cache, allocated in one block with the table and its path.
 * next, anchor and used_count change only under the start-up mutex. */
typedef struct _uc_table_rec {
    struct _uc_table_rec *next;
    struct _uc_table_rec *anchor; /* the list's head */
    char                 *name;   /* the full path */
    const uint8_t        *table;  /* the loaded file */
    int32_t               used_count;
    uint32_t              size;
} _uc_table_rec;

/* An engine handle. The stateful class keeps its shift state in state_flag
 * and has a one-byte substitute (subchar) and a two-byte one (subchar2), used
 * by the state the undefined character is met in. */
typedef struct _uc_ch_rec {
    _uc_table_rec *uc_table;
    uint16_t       uconv_class;
    int32_t        state_flag; /* 0 single-byte, 1 double-byte state */
    int32_t        map;
    int32_t        sub;
    ArcIconvPrMode mode;
    uint16_t       sub_uni;
    uint8_t        subchar[31];
    int32_t        subchar_len;
    uint8_t        subchar2[2];
    int32_t        subchar2_len;
} _uc_ch_rec;

/* The engine's calls live in namespace qeliconv, as every internal call of
 * the conversion modules does; the dispatcher and interface stay global. */
namespace qeliconv
{

/* Checks a whole table image: header, size equal to the image length and at
 * least the class minimum, every row offset and every row inside the image,
 * code lengths, stems and the multi-byte row walks. Answers 0, or -1 with a
 * reason in why (at least 128 characters) when why is given. */
int _uc_check_table(const uint8_t *table, size_t length, char *why);

/* Cache (uc_ulvo). table_name holds at least 4096 characters. */
int getTableName(ArcIconvStartupHandle pri, const char *cs_name, char *table_name);
int getUcTable(ArcIconvStartupHandle pri, const char *table_name, _uc_table_rec **uc_table);
int freeUcTable(ArcIconvStartupHandle pri, _uc_table_rec *uc_table);

/* Engine (uc_conv). Sizes: UCS-2 side in characters, page side in bytes; on
 * return the counts hold what was consumed and written. UCS-2 buffers hold
 * units in machine order at any alignment. An output size of 0 only counts. */
int UCCINIT(ArcIconvStartupHandle pri, const char *cs_name, int map, int sub, ArcIconvPrMode mode,
            uint16_t sub_uni, const char *subchar, _uc_ch_rec **conv_handle);
int UCCTERM(ArcIconvStartupHandle pri, _uc_ch_rec *ch);
int UCCU2M(_uc_ch_rec *ch, const uint8_t *in_buf, size_t *in_size, uint8_t *out_buf,
           size_t *out_size, size_t *subs);
int UCCM2U(_uc_ch_rec *ch, const uint8_t *in_buf, size_t *in_size, uint8_t *out_buf,
           size_t *out_size, size_t *subs);
/* Returns a stateful handle to the single-byte state; towards the page with
 * an output buffer, writes the closing shift-in (no room: -1, E2BIG). */
int resetState(_uc_ch_rec *ch, char **out_buf, size_t *out_left, int to_ebc);

} // namespace qeliconv

#endif /* UC_CONV_H */
