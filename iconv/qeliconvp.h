/*
 * qeliconvp.h - private records of the conversion interface.
 *
 * The start-up handle behind ArcIconvStartupHandle, the private parts of a
 * conversion handle and of its steps, and the code-set map calls. Included by
 * the conversion interface, the converter modules (which read the locale
 * directory and the table cache of the start-up handle) and their tests.
 */
#ifndef QELICONVP_H
#define QELICONVP_H

#include "qeliconv.h"
#include "ybiconv.h"

#include <stdint.h>

enum {
    ARCICONV_LOCALE_DIR_SIZE = 4096, /* the locale directory with its terminator */
    ARCICONV_CFG_LINE_SIZE = 4096    /* longest line read from the code-set map */
};

struct _uc_table_rec;

/* One line of the code-set map. */
typedef struct _ArcIconvCpCs {
    ArcIconvCP cp;
    char       cs[ARCICONV_CS_SIZE];
} ArcIconvCpCs;

typedef struct _ArcIconvCpCsArray {
    int32_t       cpcs_num;
    ArcIconvCpCs *cpcs; /* cpcs_num entries in file order */
} ArcIconvCpCsArray;

/* The process-wide start-up handle. The table cache list and the used counts
 * of its entries are only touched under mutex. locale_dir keeps the whole
 * configured text: the code-set map is read from the part before its first
 * colon, conversion tables are searched along the colon-separated list. */
struct _ArcIconvStartupHandlePri {
    struct _uc_table_rec *_uc_table_anchor; /* head of the table cache */
    void                 *mutex;            /* guards the table cache */
    char                  locale_dir[ARCICONV_LOCALE_DIR_SIZE];
    int32_t               use_native_iconv; /* always 0 */
    int32_t               ign_iconv_err;    /* QEL_IGN_ICONV_ERR */
    int32_t               bidi_orientation; /* always 0: handed down per call instead */
    ArcIconvCpCsArray     array;            /* the code-set map */
};

/* The private part of a caller's handle: one direct step, or two. */
typedef struct _ArcIconvHandle2 {
    int32_t         single; /* 1: h1 converts directly; 0: h1 then h2 */
    ArcIconvHandle *h1;     /* null: a plain copy */
    ArcIconvHandle *h2;
} ArcIconvHandle2;

/* The private part of a step. A step whose pri is null converts with the
 * built-in fallback tables; use_bidi_transform marks a layout step. */
typedef struct _ArcIconvHandlePri {
    ybiconv_t yb_fd;
    int32_t   use_bidi_transform;
    void     *layoutObj;
    int32_t   dummy;
} ArcIconvHandlePri;

struct _LayoutObject;

/* Sets the values of a new layout object for a step from in_cp to out_cp, by
 * the pages and BidiOrientation (0 normal, 1 search string, 2 copy handle).
 * 0, or the layout object's refusal; the line that names the refused
 * attribute goes to standard error. */
int ArcICONV_SetLayoutValues(struct _LayoutObject *layoutObj, ArcIconvCP in_cp, ArcIconvCP out_cp,
                             int32_t BidiOrientation);

/* Reads "qelcpcs.cfg" of the handle's locale directory into its map. */
ArcIconvRC ArcICONVP_ParseConfigFile(ArcIconvStartupHandlePri *pri);

/* Looks up the map: to_code_set 1 writes the name of *cp into cs (at least
 * ARCICONV_CS_SIZE characters), 0 sets *cp from the name cs (0 when none). */
ArcIconvRC ArcICONVP_CodePageCodeSet(ArcIconvStartupHandle pri, ArcIconvCP *cp, char *cs,
                                     int to_code_set);

#endif /* QELICONVP_H */
