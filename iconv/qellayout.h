/*
 * qellayout.h - bidirectional layout objects.
 *
 * A layout object converts text between two bidirectional pages (Arabic and
 * Hebrew single-byte pages and UCS-2) and at the same time transforms it
 * between the forms in which such text is stored: logical ("implicit") or
 * display ("visual") order, left-to-right or right-to-left orientation,
 * Arabic letters in base or presentation forms, European or Arabic-Indic
 * digits, mirrored or unmirrored brackets. The conversion interface
 * (qeliconv) makes one per bidirectional step; the engine is in qelbidi*.cpp
 * and the Arabic shaping in qelarabic.cpp.
 *
 * Wide characters: every wide character that a layout object takes in or
 * gives out is one UCS-2 unit (LayoutWChar), in machine byte order.
 *
 * Ownership: m_create_layout makes the object and everything it holds;
 * m_destroy_layout frees it. An object is used by one thread at a time.
 */
#ifndef QELLAYOUT_H
#define QELLAYOUT_H

#include <stddef.h>
#include <stdint.h>

typedef uint16_t LayoutWChar;

/* Attribute masks: they name the values in LayoutValueRec lists. The first
 * seven are the text descriptors, each an {inp, out} pair whose values lie in
 * a nibble of its own, so that several descriptors can be set or queried with
 * one OR-ed pair. LAYOUT_QUERY_SIZE combined with a mask in a query asks for
 * the size of the value instead of the value. */
enum {
    LAYOUT_ORIENTATION = 0x1,
    LAYOUT_CONTEXT = 0x2,
    LAYOUT_TYPEOFTEXT = 0x4,
    LAYOUT_IMPLICITALG = 0x8,
    LAYOUT_SWAPPING = 0x10,
    LAYOUT_NUMERALS = 0x20,
    LAYOUT_TEXTSHAPING = 0x40,
    LAYOUT_ALLTEXTDESCR = 0x7F,
    LAYOUT_ACTIVEDIR = 0x10000,
    LAYOUT_ACTIVESHAPEED = 0x20000,
    LAYOUT_SHAPECHARSET = 0x40000,
    LAYOUT_SHAPECSSIZE = 0x80000,
    LAYOUT_SHAPECTXSIZE = 0x100000,
    LAYOUT_INOUTDESCRMASK = 0x200000,
    LAYOUT_INONLYDESCR = 0x400000,
    LAYOUT_OUTONLYDESCR = 0x800000,
    LAYOUT_CHECKMODE = 0x1000000,
    LAYOUT_QUERY_SIZE = 0x2000000,
    LAYOUT_SPECIALSH = 0x4000000,
    LAYOUT_ONECELL = 0x8000000
};
#define LAYOUT_WORD 0x10000000u
#define LAYOUT_LAMALEFMODE 0x20000000u

/* Text descriptor values: orientation, context, type of text, implicit
 * algorithm, swapping, numerals and shaping, each in its own nibble. */
enum {
    ORIENTATION_LTR = 0x1,
    ORIENTATION_RTL = 0x2,
    ORIENTATION_TTBRL = 0x3,
    ORIENTATION_TTBLR = 0x4,
    ORIENTATION_CONTEXTUAL = 0x5,
    CONTEXT_LTR = 0x10,
    CONTEXT_RTL = 0x20,
    TEXT_IMPLICIT = 0x100,
    TEXT_EXPLICIT = 0x200,
    TEXT_VISUAL = 0x300,
    ALGOR_BASIC = 0x1000,
    ALGOR_IMPLICIT = 0x2000,
    SWAPPING_NO = 0x10000,
    SWAPPING_YES = 0x20000,
    NUMERALS_NOMINAL = 0x100000,
    NUMERALS_NATIONAL = 0x200000,
    NUMERALS_CONTEXTUAL = 0x300000,
    TEXT_SHAPED = 0x1000000,
    TEXT_NOMINAL = 0x2000000,
    TEXT_SHFORM1 = 0x3000000,
    TEXT_SHFORM2 = 0x4000000,
    TEXT_SHFORM3 = 0x5000000,
    TEXT_SHFORM4 = 0x6000000
};

/* Values of the engine's own attributes (OneCell, Word, LamAlefMode,
 * SpecialSh) and of check_mode. */
enum { MODE_STREAM = 0x1, MODE_EDIT = 0x2 };
#define SPECIALSH_1 0x10000000u
#define SPECIALSH_2 0x20000000u
#define ONECELL_ON 0x40000000u
#define WORD_BREAK 0x80000000u
#define LAMALEF_SPLIT 0xA0000000u /* freed Lam-Alef cells hold U+F8FF */

#define LAYOUT_VALIDATION_KEY 0xA5F00F5Au

typedef struct {
    uint32_t inp;
    uint32_t out;
} LayoutTextDescriptorRec, *LayoutTextDescriptor;

typedef struct {
    int32_t front;
    int32_t back;
} LayoutEditSizeRec, *LayoutEditSize;

/* One entry of a value list; a list ends with name 0. value points to:
 * a LayoutTextDescriptorRec for the text descriptors and for OneCell, Word,
 * LamAlefMode and SpecialSh; an int32_t for active_dir, active_shape_editing,
 * shape_charset_size, check_mode and in_out_text_descr_mask; a
 * LayoutEditSizeRec for shape_context_size; for shape_charset a
 * NUL-terminated text when setting and a buffer of LAYOUT_CHARSET_SIZE
 * characters when querying; an int32_t for every size query. */
typedef struct {
    uint32_t name;
    void    *value;
} LayoutValueRec, *LayoutValues;

enum { LAYOUT_CHARSET_SIZE = 25 };

typedef struct _LayoutObject *LayoutObject;

typedef struct {
    LayoutObject (*create)(const char *, const char *);
    int (*destroy)(LayoutObject);
    int (*getvalues)(LayoutObject, LayoutValues, int *);
    int (*setvalues)(LayoutObject, LayoutValues, int *);
    int (*transform)(LayoutObject, const char *, size_t, void *, size_t *, size_t *, size_t *,
                     unsigned char *, size_t *);
    int (*wcstransform)(LayoutObject, const LayoutWChar *, size_t, void *, size_t *, size_t *,
                        size_t *, unsigned char *, size_t *);
} LayoutMethodsRec;

typedef struct {
    char                    locale_name[LAYOUT_CHARSET_SIZE];
    LayoutTextDescriptorRec orientation;
    LayoutTextDescriptorRec context;
    LayoutTextDescriptorRec type_of_text;
    LayoutTextDescriptorRec implicit_alg;
    LayoutTextDescriptorRec swapping;
    LayoutTextDescriptorRec numerals;
    LayoutTextDescriptorRec text_shaping;
    int32_t                 active_dir;
    int32_t                 active_shape_editing;
    char                    shape_charset[LAYOUT_CHARSET_SIZE];
    int32_t                 shape_charset_size;
    int32_t                 in_out_text_descr_mask;
    int32_t                 in_only_text_descr;
    int32_t                 out_only_text_descr;
    int32_t                 check_mode;
    LayoutEditSizeRec       shape_context_size;
} LayoutCoreRec;

struct LocalRec;

struct _LayoutObject {
    uint32_t         validation_key; /* LAYOUT_VALIDATION_KEY while valid */
    LayoutMethodsRec methods;
    LayoutCoreRec    core;
    struct LocalRec *private_data; /* the engine's state */
};

#ifdef __cplusplus
extern "C" {
#endif

/* attrobj: a name whose part after the first dot is the input page's CCSID
 * ("Arabic.420"); null takes the locale's character-type name. modifier: null
 * or "@ls" followed by up to nine "name=value[:value]" items. Null with errno
 * EBADF (no dot), EINVAL (unknown page or bad modifier) or ENOMEM. */
LayoutObject m_create_layout(const char *attrobj, const char *modifier);
/* 0, or -1 with EBADF. */
int m_destroy_layout(LayoutObject plh);
/* 0, or -1 with EINVAL and the index of the refused entry in *index_returned;
 * the entries before it stay set. */
int m_setvalues_layout(LayoutObject plh, LayoutValues values, int *index_returned);
int m_getvalues_layout(LayoutObject plh, LayoutValues values, int *index_returned);

/* Transform InpSize characters ((size_t)-1: up to the terminating zero) into
 * OutBuf: bytes for a single-byte output page, LayoutWChar units for UCS-2.
 * *OutSize is the capacity on entry and the count written on return; with
 * *OutSize 0 only the size needed is returned. ToTarget (input to output
 * positions), ToSource (output to input), BidiLvl (the level of each input
 * character) and InpBufIndex (where to continue; advanced by what was taken)
 * may be null. A null InpBuf resets the object's state. 0 on success; -1 with
 * E2BIG (as much as fits is transformed), EINVAL (no OutSize or OutBuf) or
 * EBADF; 12 with ENOMEM when memory runs out. */
int m_transform_layout(LayoutObject plh, const char *InpBuf, size_t InpSize, void *OutBuf,
                       size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                       size_t *InpBufIndex);
int m_wtransform_layout(LayoutObject plh, const LayoutWChar *InpBuf, size_t InpSize, void *OutBuf,
                        size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                        size_t *InpBufIndex);

#ifdef __cplusplus
}
#endif

#endif /* QELLAYOUT_H */
