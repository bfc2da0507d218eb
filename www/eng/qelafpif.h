/*
 * qelafpif.h - the interface of the outside AFP converter libraries, as the
 * web engine calls them: the AFP-to-HTML library "afp2web_shr" and the
 * AFP-to-PDF library "afp2pdf_shr".
 *
 * Each library exports one entry (A2WGetFuncPtr, A2PGetFuncPtr) that
 * answers, for a function name, that function (null when the library does
 * not have it). A conversion is DocStart (the resources and the document in
 * one buffer, its length, the install directory) giving a document handle
 * (null on failure), then the transforms, each filling the option record's
 * out pointers with a buffer and its length, then DocEnd. The buffers
 * belong to the library: the engine copies what it keeps before DocEnd and
 * never frees them.
 *
 * The option records are passed by address, so their layout is fixed here
 * with fixed-width members and pinned by static_asserts (the pointers are
 * those of the 64-bit platform). Records are zeroed before they are filled;
 * texts are zero-terminated within their arrays.
 *
 * Used by the AFP conversion (qelutlaf.cpp) and by the stand-in libraries
 * of the tests; nothing else of the engine is needed to include it.
 */
#ifndef QELAFPIF_H
#define QELAFPIF_H

#include <stddef.h>
#include <stdint.h>

/* Library file names (below the converter's InstallDir), their one exported
 * entry, and the names that entry answers. */
#define QELAFP_A2W_LIBRARY "afp2web_shr"
#define QELAFP_A2W_GETFUNC "A2WGetFuncPtr"
#define QELAFP_A2W_DOCSTART "A2WDocStart"
#define QELAFP_A2W_PAGECOUNT "A2WGetPageCount"
#define QELAFP_A2W_XFORMPAGE "A2WXFormPage"
#define QELAFP_A2W_XFORMDOC "A2WXFormDoc"
#define QELAFP_A2W_DOCEND "A2WDocEnd"

#define QELAFP_A2P_LIBRARY "afp2pdf_shr"
#define QELAFP_A2P_GETFUNC "A2PGetFuncPtr"
#define QELAFP_A2P_DOCSTART "A2PDocStart"
#define QELAFP_A2P_XFORMDOC "A2PXFormDoc"
#define QELAFP_A2P_DOCEND "A2PDocEnd"

/* Sizes of the text members (with the terminator). */
enum {
    QELAFP_SHORT_TEXT = 256, /* shade colour, scale */
    QELAFP_PATH_TEXT = 4096  /* font map, image map, image reference, options file */
};

/* Options of one HTML transform. */
typedef struct _A2WCvtOpts {
    int32_t   fCreateGIF;     /* images of graphics */
    int32_t   fShadeFlag;     /* shade with szDefShadeColor */
    int32_t   fSuppressFonts; /* map fonts through szFontMapFile */
    int32_t   iPageNumber;    /* 1-based page of A2WXFormPage */
    int32_t   iRotation;      /* degrees: 0, 90, 180, 270 */
    int32_t  *piHtmlOutLen;   /* out: bytes of *ppHtmlOutBuf */
    int32_t  *piImgOutLen;    /* out: bytes of *ppImgOutBuf */
    uint8_t **ppHtmlOutBuf;   /* out: the HTML (library's) */
    uint8_t **ppImgOutBuf;    /* out: the page's image (library's) */
    char      szDefShadeColor[QELAFP_SHORT_TEXT];
    char      szFontMapFile[QELAFP_PATH_TEXT];
    char      szImageMapFile[QELAFP_PATH_TEXT];
    char      szImageRef[QELAFP_PATH_TEXT]; /* the image's name in the page's HTML */
    char      szScale[QELAFP_SHORT_TEXT];
} A2WCvtOpts;

static_assert(offsetof(A2WCvtOpts, iRotation) == 16, "A2WCvtOpts layout");
static_assert(offsetof(A2WCvtOpts, piHtmlOutLen) == 24, "A2WCvtOpts layout");
static_assert(offsetof(A2WCvtOpts, ppImgOutBuf) == 48, "A2WCvtOpts layout");
static_assert(offsetof(A2WCvtOpts, szDefShadeColor) == 56, "A2WCvtOpts layout");
static_assert(offsetof(A2WCvtOpts, szFontMapFile) == 312, "A2WCvtOpts layout");
static_assert(offsetof(A2WCvtOpts, szImageMapFile) == 4408, "A2WCvtOpts layout");
static_assert(offsetof(A2WCvtOpts, szImageRef) == 8504, "A2WCvtOpts layout");
static_assert(offsetof(A2WCvtOpts, szScale) == 12600, "A2WCvtOpts layout");
static_assert(sizeof(A2WCvtOpts) == 12856, "A2WCvtOpts layout");

/* Options of one PDF transform; page number and last-page flag stay 0. */
typedef struct _A2PCvtOpts {
    int32_t   iPageNumber;
    int32_t   iLastPageFlag;
    int32_t   iRotation;   /* degrees */
    int32_t  *piPdfOutLen; /* out: bytes of *ppPdfOutBuf */
    uint8_t **ppPdfOutBuf; /* out: the PDF (library's) */
    char      szOptionsFile[QELAFP_PATH_TEXT];
    char      szImageMapFile[QELAFP_PATH_TEXT];
} A2PCvtOpts;

static_assert(offsetof(A2PCvtOpts, piPdfOutLen) == 16, "A2PCvtOpts layout");
static_assert(offsetof(A2PCvtOpts, ppPdfOutBuf) == 24, "A2PCvtOpts layout");
static_assert(offsetof(A2PCvtOpts, szOptionsFile) == 32, "A2PCvtOpts layout");
static_assert(offsetof(A2PCvtOpts, szImageMapFile) == 4128, "A2PCvtOpts layout");
static_assert(sizeof(A2PCvtOpts) == 8224, "A2PCvtOpts layout");

/* The functions. A document handle is opaque; a length is a byte count of
 * at most INT32_MAX. The transforms' results are not read: what they filled
 * in the out pointers counts. */
typedef void (*QelAfpFunc)(void); /* what the Get* entry answers, cast per name */
typedef QelAfpFunc (*QelAfpGetFuncPtr)(const char *name);

typedef void *(*A2WDocStartFn)(const uint8_t *data, int32_t length, const char *install_dir);
typedef int32_t (*A2WGetPageCountFn)(void *doc);
typedef int32_t (*A2WXFormPageFn)(void *doc, A2WCvtOpts *opts);
typedef int32_t (*A2WXFormDocFn)(void *doc, A2WCvtOpts *opts);
typedef int32_t (*A2WDocEndFn)(void *doc, A2WCvtOpts *opts);

typedef void *(*A2PDocStartFn)(const uint8_t *data, int32_t length, const char *install_dir);
typedef int32_t (*A2PXFormDocFn)(void *doc, A2PCvtOpts *opts);
typedef int32_t (*A2PDocEndFn)(void *doc, A2PCvtOpts *opts);

#endif /* QELAFPIF_H */
