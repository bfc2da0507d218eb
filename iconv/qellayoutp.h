/*
 * qellayoutp.h - the layout engine's private state and the calls between its
 * pieces: the object and its values (qelbidi.cpp), the reordering automaton
 * (qelbidiuni.cpp) and Arabic shaping (qelarabic.cpp). Only the layout
 * engine includes it.
 */
#ifndef QELLAYOUTP_H
#define QELLAYOUTP_H

#include "qellayout.h"

#include <stddef.h>
#include <stdint.h>

/* Page classes, in class-number order. 0 to 5 are Arabic, 6 to 10 Hebrew. */
enum {
    CP_420 = 0,
    CP_425,
    CP_864,
    CP_1046,
    CP_1089,
    CP_1256,
    CP_424,
    CP_862,
    CP_856,
    CP_916,
    CP_1255,
    CP_UNICODE,
    CP_CLASSES
};

/* Character classes of the reordering automaton. UBAT_BD (directional
 * controls) is read by the automaton as a neutral. */
enum {
    UBAT_B = 0,
    UBAT_S,
    UBAT_L,
    UBAT_R,
    UBAT_EN,
    UBAT_AN,
    UBAT_ET,
    UBAT_ES,
    UBAT_CS,
    UBAT_W,
    UBAT_N,
    UBAT_BD
};

/* Flag byte of a character (SpecialTreatment). ST_MARKED: the character is
 * changed on output (digit shape or mirroring); ST_EUROPEAN and ST_NATIONAL
 * say which digit shape; ST_EXTRA_LEVEL raises its level by one when the
 * text is reordered; ST_NO_SHAPE: Arabic form shaping was switched off. */
enum {
    ST_NO_SHAPE = 0x08,
    ST_EUROPEAN = 0x10,
    ST_NATIONAL = 0x20,
    ST_EXTRA_LEVEL = 0x40,
    ST_MARKED = 0x80
};

/* Marks in the level byte of a joining letter at an edge of the text, set
 * before shaping and taken off after it: LEVEL_JOINS_BEFORE, the letter joins
 * the context character before the text; LEVEL_JOINS_AFTER, the one after it.
 * Embedding levels stay far below these bits. */
enum { LEVEL_JOINS_BEFORE = 0x40, LEVEL_JOINS_AFTER = 0x80, LEVEL_MARKS = 0xC0 };

/* The cell that a Lam-Alef ligature frees (placeholder) and the letters that
 * shaping works with. */
enum {
    UC_SPACE = 0x0020,
    UC_NOCHAR = 0x001A,
    UC_ZWSP = 0x200B,
    UC_PLACEHOLDER = 0xF8FF,
    UC_LAM_ISO = 0xFEDD
};

/* The engine's state; one per layout object. */
struct LocalRec {
    uint8_t                 ContinueTransform; /* 0 before the first piece of a text */
    LayoutTextDescriptorRec OneCell;
    LayoutTextDescriptorRec Word;
    LayoutTextDescriptorRec LamAlefMode;
    LayoutTextDescriptorRec SpecialSh;
    char                    InCharSet[20];
    char                    OutCharSet[20];
    int                     inp_CP_Index; /* page class of the input (Unicode during a call) */
    int                     org_CP_Index; /* page class the input really has */
    int                     CP_Index;     /* page class of the output */
    int                     inp_CS_Index; /* CCSID index of the input */
    int                     CS_Index;     /* CCSID index of the output */
    const uint8_t          *CP2CPtable;   /* direct single-byte table, or null */

    size_t      *InpToOut; /* input position to output position */
    size_t      *OutToInp; /* output position to input position */
    uint8_t     *level_map;
    uint8_t     *SpecialTreatment; /* flag byte per input character */
    uint8_t     *flags_out;        /* the same, in output order */
    LayoutWChar *buffer_in;        /* the input as UCS-2 */
    LayoutWChar *buffer_out;       /* the output as UCS-2 */
    uint8_t     *base_in;          /* a work copy of single-byte input */
    size_t       size;             /* characters in buffer_in */
    size_t       size_out;         /* characters in buffer_out */
    size_t       out_cap;          /* output capacity of this call */
    size_t       SizeOfInpBuffer, SizeOfOutBuffer, SizeOfBaseIn;
    size_t       SizeOfOutToInp, SizeOfInpToOut, SizeOfLevelMap, SizeOfSpecialTreatment;
    size_t       SizeOfFlagsOut;

    uint32_t orient_in, orient_out; /* resolved orientations */
    uint32_t txtShp_flag;           /* output shaping to apply, 0 for none */
    uint32_t tables_flag;           /* output type of text */
    uint32_t num_flag;              /* numeral handling; 0x1000 for none */
    int      symmetric;             /* swap mirrored characters */
    int      BaseLevel;
    int      ImplicitState;
    int      formShp;   /* Arabic form shaping on (U+206D) or off (U+206C) */
    int      araLet;    /* Arabic letters present */
    int      linsepPos; /* a line separator was seen */
    /* Joining bits (towards the preceding, towards the following character)
     * of the nearest joining character of the context before and after the
     * text of this call; 0 for none. */
    uint8_t ctxBefore, ctxAfter;
};

/* The engine's internals live in namespace qellayout; only the m_*_layout
 * calls of qellayout.h are global. */
namespace qellayout
{

/* ---- the engine's methods (qelbidi.cpp) and the modifier (qellsapi.cpp) ----- */

LayoutObject BidiCreate(const char *attrobj, const char *modifier);
int          BidiClose(LayoutObject plh);
int          BidiGetValues(LayoutObject plh, LayoutValues values, int *index_returned);
int          BidiSetValues(LayoutObject plh, LayoutValues values, int *index_returned);
int          BidiTransform(LayoutObject plh, const char *InpBuf, size_t InpSize, void *OutBuf,
                           size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                           size_t *InpBufIndex);
int wcsBidiTransform(LayoutObject plh, const LayoutWChar *InpBuf, size_t InpSize, void *OutBuf,
                     size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                     size_t *InpBufIndex);
/* Sets the values a modifier text names; 0, or -1 when it cannot be parsed. */
int ParseModifier(LayoutObject plh, const char *modifier);

/* ---- shared helpers (qelbidi.cpp) ------------------------------------------ */

/* num_flag when both sides have the same numerals: digits stay as they are. */
enum { NUM_UNCHANGED = 0x1000 };

int bidi_is_rtl(uint32_t orientation);
/* Chooses the direct single-byte table between the two pages and sets the
 * page classes from the CCSID indexes. */
void SetCP2CPtable(struct LocalRec *L);
/* Grow *buf to at least count elements of elem bytes, zeroed; the old contents
 * are not kept. 0 when memory runs out. */
int CheckAlloc(void **buf, size_t *capacity, size_t count, size_t elem);

/* ---- reordering (qelbidiuni.cpp) ------------------------------------------- */

int         getchtype(LayoutWChar ch);
LayoutWChar UCQSYMM(LayoutWChar ch); /* the mirror image, or ch itself */
int         UCQSPAC(LayoutWChar ch); /* 1 for a non-spacing mark */
int         OrientFirstStrongChar(const LayoutWChar *text, size_t n);
int         OrientLastStrongChar(const LayoutWChar *text, size_t n);
/* buffer_in[0..size) to buffer_out with maps, levels and flags. */
void UCB2VIS(struct LocalRec *L, const LayoutCoreRec *core);

/* ---- Arabic shaping (qelarabic.cpp) ----------------------------------------- */

uint16_t             uba_getLink(LayoutWChar ch);
int                  specialChar(LayoutWChar ch);
int                  isLamAlef(LayoutWChar ch);
extern const uint8_t shapeTable[64];

int  isTashkeelsb(unsigned char ch, int codepage_flag);
int  isTashkeelwb(LayoutWChar ch);
void remove_tashkeelRTLsb(unsigned char *buf, size_t n, int codepage_flag);
void remove_tashkeelLTRsb(unsigned char *buf, size_t n, int codepage_flag);
void remove_tashkeelRTLwb(LayoutWChar *buf, size_t n);
void remove_tashkeelLTRwb(LayoutWChar *buf, size_t n);
void tashkeelsb(struct LocalRec *L, const LayoutCoreRec *core, unsigned char *InpBuf,
                size_t InpSize);
void tashkeelwb(struct LocalRec *L, const LayoutCoreRec *core, LayoutWChar *InpBuf, size_t InpSize);

/* These work on buffer_out[0..size_out) with OutToInp and flags_out beside it,
 * never growing the text beyond out_cap. */
void expandLamAlef(struct LocalRec *L, int invertFlag);
/* On the input side (buffer_in and SpecialTreatment), before reordering. */
void SpecialTail(struct LocalRec *L);
/* The joining bits of the context character nearest the text, skipping
 * transparent ones; before: ctx[0..n) precedes the text, else follows it. */
uint8_t contextLinkBits(const LayoutWChar *ctx, size_t n, int before);
/* Marks the level bytes of the joining letters at the edges of buffer_in
 * that join the context across that edge (LEVEL_JOINS_BEFORE/AFTER). */
void markEdgeLetters(struct LocalRec *L);
void pass4(struct LocalRec *L);
void HandleLamAlefSpecial(struct LocalRec *L, int extrachar, size_t initialSpaceCount,
                          size_t lamalefCount);
void ConvertTo864(struct LocalRec *L);

/* Single-byte shaping of visual 1046 text: reads the text, changes nothing. */
void BidiShape(unsigned char *Buffer, size_t length_t, int Onecell, int OS_flag, int orient,
               int csd);
int  csd_engine(int state, unsigned char ch, const unsigned char *neighbours, int count);
int  csd_special(int state, unsigned char ch, unsigned char neighbour);

} // namespace qellayout

#endif /* QELLAYOUTP_H */
