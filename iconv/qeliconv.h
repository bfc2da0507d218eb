/*
 * qeliconv.h - the code-page conversion interface.
 *
 * Every piece of text that moves between two code pages goes through these
 * calls. Code pages are named by CCSID numbers. One process-wide start-up
 * handle holds the locale directory, the code-page to code-set map and the
 * shared cache of conversion tables; conversion handles convert in one
 * direction, in one or two steps (copy, table or UTF-8 converter, layout
 * object for bidirectional pages, or the built-in fallback tables).
 *
 * UCS-2 buffers in memory hold their units in machine byte order; the XDR
 * stream turns them into the wire's order.
 *
 * Calling order: ArcICONV_Startup once per process, any number of handles
 * opened, used (one thread at a time per handle) and closed, then
 * ArcICONV_Shutdown once. Handles are freed by ArcICONV_Term; buffers made
 * by ArcICONV_ConvertAndAlloc are freed by the caller with free().
 */
#ifndef QELICONV_H
#define QELICONV_H

#include <stddef.h>
#include <stdint.h>

typedef uint32_t ArcIconvCP; /* a CCSID */
typedef uint16_t ArcUniCode; /* one UCS-2 unit */

/* The result of every call; 0 is success. */
typedef enum _ArcIconvRC {
    ARCICONV_OKAY = 0,
    ARCICONV_MEMORY = 1,          /* allocation failed */
    ARCICONV_NO_HANDLES = 2,      /* no more converters or files */
    ARCICONV_UNSUPPORTED_CP = 3,  /* no code set name or no converter for a page */
    ARCICONV_UNUSABLE_CHAR = 4,   /* a character the target cannot take */
    ARCICONV_INPUT_TRUNCATED = 5, /* input ends inside a character */
    ARCICONV_OUTPUT_OVERFLOW = 6, /* output buffer too small */
    ARCICONV_FAILED = 7           /* anything else */
} ArcIconvRC;

/* Handed to the converter at opening: 'N' normally; '1', '2' or '3' choose
 * how shift-out and shift-in of stateful EBCDIC pages appear in UCS-2. */
typedef char ArcIconvPrMode;

typedef struct _ArcIconvStartupHandlePri ArcIconvStartupHandlePri;
typedef ArcIconvStartupHandlePri        *ArcIconvStartupHandle;

enum { ARCICONV_CS_SIZE = 65 }; /* a code set name with its terminator */

/* A conversion handle (also the form of each of its steps). */
typedef struct _ArcIconvHandle {
    ArcIconvCP            in_cp;                    /* source CCSID */
    char                  in_cs[ARCICONV_CS_SIZE];  /* its code set name */
    ArcIconvCP            out_cp;                   /* target CCSID */
    char                  out_cs[ARCICONV_CS_SIZE]; /* its code set name */
    void                 *pri;                      /* private part */
    ArcIconvPrMode        mode;                     /* zero in a caller's handle */
    ArcIconvStartupHandle startup_hndl;             /* null in a caller's handle */
} ArcIconvHandle;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- start-up and shutdown --------------------------------------------------- */

/* locpath may be null (then YBLOCPATH, else the installation's locale dir). */
ArcIconvRC ArcICONV_Startup(ArcIconvStartupHandle *startup_hndl_ptr, const char *locpath);
int        ArcICONV_Shutdown(ArcIconvStartupHandle startup_hndl);

/* ---- conversion handles -------------------------------------------------------- */

ArcIconvRC ArcICONV_Init(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp, ArcIconvCP out_cp,
                         ArcIconvHandle **hndl_ptr);
ArcIconvRC ArcICONV_InitWithParms(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                  ArcIconvCP out_cp, ArcIconvPrMode mode,
                                  ArcIconvHandle **hndl_ptr);
ArcIconvRC ArcICONV_Term(ArcIconvHandle *hndl);

/* *in_hndl_ptr converts 13488 to in_cp, *out_hndl_ptr in_cp to 13488. */
ArcIconvRC ArcICONV_InitCpAndUnicode(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                     ArcIconvHandle **in_hndl_ptr, ArcIconvHandle **out_hndl_ptr);
ArcIconvRC ArcICONV_TermCpAndUnicode(ArcIconvHandle *in_hndl, ArcIconvHandle *out_hndl);

ArcIconvRC ArcICONV_BIDICopyInit(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                 ArcIconvHandle **hndl);
ArcIconvRC ArcICONV_BIDICopyTerm(ArcIconvStartupHandle startup_hndl, ArcIconvHandle *hndl);
ArcIconvRC ArcICONV_BIDIFindString(ArcIconvStartupHandle startup_hndl, ArcIconvCP in_cp,
                                   const char *in, size_t in_size, char *out, size_t *out_size);

/* ---- conversion (sizes in bytes; *out_size: capacity in, bytes written out) ----- */

ArcIconvRC ArcICONV_Convert(ArcIconvHandle *hndl, const char *in, size_t in_size, char *out,
                            size_t *out_size);
/* *out is a new buffer (caller frees it with free()), *out_size its length. */
ArcIconvRC ArcICONV_ConvertAndAlloc(ArcIconvHandle *hndl, const char *in, size_t in_size,
                                    char **out, size_t *out_size);

/* A handle keeps the shift state of a stateful page from call to call, so a
 * text may be converted in pieces: a piece that ends inside a double-byte run
 * leaves the handle in the double-byte state and adds no shift-in. A call
 * whose output overflows leaves the state as the call found it, so the same
 * call may be repeated with more room. */

/* Ends a text: writes the closing shift-in that a stateful target still
 * needs into out (*out_size: capacity in, bytes written out; overflow when
 * there is no room) and returns every step to its initial state. With a
 * null out only the state is reset (the shift-in is dropped). */
ArcIconvRC ArcICONV_Flush(ArcIconvHandle *hndl, char *out, size_t *out_size);

/* Whole values (a field, a search value, a message): converted and ended
 * with ArcICONV_Flush, so that each value ends in the single-byte state and
 * the next value starts clean, also after a failure. Otherwise as
 * ArcICONV_Convert and ArcICONV_ConvertAndAlloc. */
ArcIconvRC ArcICONV_ConvertValue(ArcIconvHandle *hndl, const char *in, size_t in_size, char *out,
                                 size_t *out_size);
ArcIconvRC ArcICONV_ConvertValueAndAlloc(ArcIconvHandle *hndl, const char *in, size_t in_size,
                                         char **out, size_t *out_size);

/* ---- code sets and classes ------------------------------------------------------ */

/* cs holds at least ARCICONV_CS_SIZE characters. */
ArcIconvRC ArcICONV_CodePageToCodeSet(ArcIconvStartupHandle startup_hndl, ArcIconvCP cp, char *cs);
/* 0 when no CCSID is known for the name. */
ArcIconvCP ArcICONV_CodeSetToCodePage(ArcIconvStartupHandle startup_hndl, const char *cs);

/* Each class test answers 1 or 0. */
int ArcICONV_IsEBCDICStatefull(ArcIconvCP cp);
int ArcICONV_IsEBCDIC(ArcIconvCP cp);
int ArcICONV_IsUNICODE(ArcIconvCP cp);
int ArcICONV_IsUTF8(ArcIconvCP cp);
int ArcICONV_IsASCII(ArcIconvCP cp);
int ArcICONV_IsBIDI(ArcIconvCP cp);
int ArcICONV_IsDBCS(ArcIconvCP cp);
int ArcICONV_IsMBCS(ArcIconvCP cp);
int ArcICONV_IsSBCS(ArcIconvCP cp);

#ifdef __cplusplus
}
#endif

#endif /* QELICONV_H */
