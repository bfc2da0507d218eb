/*
 * ucstbl.h - the converter record shared by the table module and the UTF-8
 * module: a descriptor copy whose exec converts in the converter's one
 * direction, the two character-count entries, the table engine's handle
 * (unused by UTF-8) and the byte order of the UCS-2 side.
 */
#ifndef UCSTBL_H
#define UCSTBL_H

#include "uc_conv.h"
#include "ybiconv.h"

/* UCS-2 byte order of each side: machine order or big-endian. */
#define UC_ENDIAN_SYSTEM 0xFFFEu
#define UC_ENDIAN_BIG 0xFEFFu

typedef struct endian_rec {
    uint16_t source;
    uint16_t target;
} endian_rec;

struct _LC_ucs_ybiconv_rec;

/* Character-count entries: UCS-2 counted in characters, the page in bytes;
 * they answer 0 or an errno value and set *subs. */
typedef int (*uconv_entry_func)(struct _LC_ucs_ybiconv_rec *cd, const char *in, size_t *in_left,
                                char *out, size_t *out_left, size_t *subs);

typedef struct _UconvObject {
    _LC_core_ybiconv_type core;
    uconv_entry_func      uconv_from_ucs;
    uconv_entry_func      uconv_to_ucs;
    _uc_ch_rec           *ch;
} _UconvObject;

typedef struct _LC_ucs_ybiconv_rec {
    _UconvObject obj;
    endian_rec   endian;
} _LC_ucs_ybiconv_rec;

namespace qeliconv
{

/* The iconv entries of both modules: UCS-2 to page and page to UCS-2 through
 * the converter's character-count entries, with the UCS-2 side swapped when
 * it is big-endian. A null input resets the shift state (towards the page,
 * writing the closing shift-in when an output is given). */
size_t _ybiconv_from_ucs(ybiconv_t cd, const char **in_buf, size_t *in_left, char **out_buf,
                         size_t *out_left);
size_t _ybiconv_to_ucs(ybiconv_t cd, const char **in_buf, size_t *in_left, char **out_buf,
                       size_t *out_left);

/* The "endian" modifier value: big, little or system for both sides, or two
 * of them joined by a colon (source:target). Answers 0, or -1 to refuse. */
int _chk_endian(const char *value, void *p_arg);

/* The shift state of a table converter (null for other converters), so that
 * the chained module can rewind its first half and the interface can put a
 * converter back after a call whose output it throws away. */
int32_t *ybiconv_table_state(ybiconv_t cd);

/* The engine handle of a table converter whose UCS-2 side is in machine
 * order, else null: the chained module reads its table directly. */
_uc_ch_rec *ybiconv_table_engine(ybiconv_t cd);

/* 1 for a UTF-8 converter whose UCS-2 side is in machine order, else 0. */
int ybiconv_is_plain_utf8(ybiconv_t cd);

/* The two halves of a chained converter (source to UCS-2, UCS-2 to target);
 * 0 for any other converter. */
int ybiconv_chain_halves(ybiconv_t cd, ybiconv_t *to_ucs, ybiconv_t *from_ucs);

} // namespace qeliconv

#endif /* UCSTBL_H */
