/*
 * ybiconv.h - the iconv-like converter dispatcher and its modules.
 *
 * Sits between the conversion interface (qeliconv) and the three converter
 * modules: the table module (one page against UCS-2 through a conversion
 * table file), the UTF-8 module (UCS-2 against UTF-8 by rule) and the chained
 * module (two pages through UCS-2, made of two converters of the others).
 * ybiconv_open picks the module by the two code set names; every further call
 * goes through the function pointers of the converter's descriptor copy.
 *
 * Included by the conversion interface and by the modules only.
 * A converter is owned by its opener and freed by ybiconv_close.
 */
#ifndef YBICONV_H
#define YBICONV_H

#include "qeliconv.h"

#include <stddef.h>
#include <stdint.h>

typedef struct ybiconv_rec *ybiconv_t;

/* The value -1 of a ybiconv_t: no converter. */
#define YBICONV_NONE (reinterpret_cast<ybiconv_t>(-1))

struct _LC_core_ybiconv_type;

typedef ybiconv_t (*ybiconv_init_func)(ArcIconvStartupHandle pri, _LC_core_ybiconv_type *core,
                                       const char *t_name, const char *f_name, ArcIconvPrMode mode);
typedef size_t (*ybiconv_exec_func)(ybiconv_t cd, const char **inbuf, size_t *inbytesleft,
                                    char **outbuf, size_t *outbytesleft);
typedef int (*ybiconv_close_func)(ArcIconvStartupHandle pri, ybiconv_t cd);

/* Module header values: object type, magic, version of the chained module
 * and of the table and UTF-8 modules, and the descriptor size as laid down. */
enum { YBICONV_TYPE_ID = 0x000A, YBICONV_MAGIC = 0x4C43, YBICONV_DESC_SIZE = 28 };
#define YBICONV_VERSION_CHAINED 0x40000000u
#define YBICONV_VERSION_TABLE 0x40000001u

typedef struct _LC_object_t {
    uint16_t __type_id;
    uint16_t __magic;
    uint32_t __version;
    uint32_t __size;
} _LC_object_t;

/* A module descriptor. The static descriptor of a module is only read; each
 * converter starts with its own copy whose exec is the converter's function
 * and whose ybiconv_errno holds the converter's last error. */
typedef struct _LC_core_ybiconv_type {
    _LC_object_t       hdr;
    ybiconv_init_func  init;
    ybiconv_exec_func  exec; /* null in the table and UTF-8 descriptors */
    ybiconv_close_func close;
    int32_t            ybiconv_errno;
} _LC_core_ybiconv_type;

/* The start of every converter; module records extend it. */
struct ybiconv_rec {
    _LC_core_ybiconv_type core;
};

/* One modifier a module accepts (lists end with a null name). The parser sets
 * value (where the value starts in the parsed text, or null) and length (-1
 * when absent). p_func refuses a value by answering a negative number. */
namespace qeliconv
{
typedef struct element {
    const char *name;
    int (*p_func)(const char *value, void *p_arg);
    void       *p_arg;
    const char *value;
    int         length;
} element;
} // namespace qeliconv

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a converter from src_codepg to tgt_codepg (code set names, "UCS-2" or
 * "UCS2" for UCS-2). Answers the converter, or YBICONV_NONE with errno set. */
ybiconv_t ybiconv_open(ArcIconvStartupHandle pri, const char *tgt_codepg, const char *src_codepg,
                       ArcIconvPrMode mode);
/* The iconv contract: counts and pointers advance past what was consumed and
 * written; answers the number of substitutions or (size_t)-1 with errno
 * E2BIG, EILSEQ, EINVAL or EBADF. A null inbuf resets the shift state. */
size_t ybiconv(ybiconv_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
               size_t *outbytesleft);
int    ybiconv_close(ArcIconvStartupHandle pri, ybiconv_t cd);

int yb_stricmp(const char *str1, const char *str2);
int ybiconv_get_modifier(const char *m_string, qeliconv::element *m_list);

_LC_core_ybiconv_type *QelICONV_uniucs_instantiate(void);
_LC_core_ybiconv_type *QelICONV_instantiate(void);
_LC_core_ybiconv_type *QelICONV_utf8_instantiate(void);

/* The shift state of a converter: that of a table converter of a stateful
 * page, or of both halves of a chained converter (zero for the others).
 * Saved before a call and put back after a call whose output is thrown away,
 * so that the call can be repeated with more room and give the same bytes. */
typedef struct ybiconv_state {
    int32_t flag[2];
} ybiconv_state;

void ybiconv_save_state(ybiconv_t cd, ybiconv_state *st);
void ybiconv_restore_state(ybiconv_t cd, const ybiconv_state *st);

#ifdef __cplusplus
}
#endif

namespace qeliconv
{
/* Exchanges the bytes of each 16-bit unit of len bytes (rounded down to even)
 * from source into target, or in place when target is null. */
void _b_swap(char *target, const char *source, size_t len);
} // namespace qeliconv

#endif /* YBICONV_H */
