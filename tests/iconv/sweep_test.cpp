/*
 * Every installed conversion table against both outside references, ICU's
 * CCSID tables and the C library's iconv, over its whole repertoire: every
 * BMP code point towards the page, and every byte, byte pair (inside
 * shift-out/shift-in for stateful pages) and longer character back to UCS-2.
 * Undefined on one side must be undefined on the other.
 *
 * Host pages are built from ICU and the others from the C library, so a
 * table matches its own reference exactly; every difference from the other
 * reference is in the reviewed list below, with its reason, and a
 * difference that is not listed (or a listed one that went away) fails.
 */
#include "iconvtest.h"

#include "iconv/ybiconv.h"

#include <iconv.h>
#include <algorithm>
#include <map>
#include <unicode/ucnv.h>

using namespace iconvtest;

namespace
{

// The kind decides which probes Compare builds for a page. The 256 single bytes go to every kind.
// DBCS and MBCS add the pairs with a first byte from 0x80 up, MBCS also adds the longer sequences
// found while encoding, and STATEFUL adds pairs wrapped in 0x0E and 0x0F. It also tells Code
// whether 0x0E and 0x0F at the ends are shifts to strip or ordinary page bytes.
enum Kind { SBCS, DBCS, MBCS, STATEFUL };
// The same two values serve two purposes: in Page they name the source of the table, in Known the
// reference the table is compared with. For a page with both references these are opposite values,
// so a page marked ICU has its rows in the list under GLIBC.
enum Ref { GLIBC, ICU };
enum Dir { ENC, DEC }; /* towards the page; towards UCS-2 */

// One row gives one test instance. A row needs the table installed under the name the test derives
// from ccsid, and a converter name that each outside library accepts.
struct Page {
    unsigned    ccsid;
    Kind        kind;
    // Picks the reference that must match without a single difference; the other one is held to
    // the known list. Changing this value for a page means that its rows in the list no longer
    // apply, because they are looked up by the opposite reference.
    Ref         built_from;
    const char *glibc_name;
    // With null the page is compared with the C library alone, neither built_from nor the known
    // list is consulted, and any difference fails. Page 1046 is the one row like this.
    const char *icu_name; /* null: ICU ships no table of the page */
};

// The ccsid has to be unique in this array, since the name of each test instance is made from it
// and GoogleTest refuses duplicate names.
const Page installed_pages[] = {
    {37, SBCS, ICU, "IBM037", "ibm-37"},           {273, SBCS, ICU, "IBM273", "ibm-273"},
    {277, SBCS, ICU, "IBM277", "ibm-277"},         {278, SBCS, ICU, "IBM278", "ibm-278"},
    {280, SBCS, ICU, "IBM280", "ibm-280"},         {284, SBCS, ICU, "IBM284", "ibm-284"},
    {285, SBCS, ICU, "IBM285", "ibm-285"},         {297, SBCS, ICU, "IBM297", "ibm-297"},
    {500, SBCS, ICU, "IBM500", "ibm-500"},         {819, SBCS, GLIBC, "ISO-8859-1", "ISO-8859-1"},
    {850, SBCS, GLIBC, "IBM850", "ibm-850"},       {858, SBCS, GLIBC, "IBM858", "ibm-858"},
    {912, SBCS, GLIBC, "ISO-8859-2", "ibm-912"},   {915, SBCS, GLIBC, "ISO-8859-5", "ibm-915"},
    {920, SBCS, GLIBC, "ISO-8859-9", "ibm-920"},   {923, SBCS, GLIBC, "ISO-8859-15", "ibm-923"},
    {1047, SBCS, ICU, "IBM1047", "ibm-1047"},      {1140, SBCS, ICU, "IBM1140", "ibm-1140"},
    {1141, SBCS, ICU, "IBM1141", "ibm-1141"},      {1142, SBCS, ICU, "IBM1142", "ibm-1142"},
    {1143, SBCS, ICU, "IBM1143", "ibm-1143"},      {1144, SBCS, ICU, "IBM1144", "ibm-1144"},
    {1145, SBCS, ICU, "IBM1145", "ibm-1145"},      {1146, SBCS, ICU, "IBM1146", "ibm-1146"},
    {1147, SBCS, ICU, "IBM1147", "ibm-1147"},      {1148, SBCS, ICU, "IBM1148", "ibm-1148"},
    {1250, SBCS, GLIBC, "CP1250", "windows-1250"}, {1251, SBCS, GLIBC, "CP1251", "windows-1251"},
    {1252, SBCS, GLIBC, "CP1252", "windows-1252"}, {1253, SBCS, GLIBC, "CP1253", "windows-1253"},
    {1254, SBCS, GLIBC, "CP1254", "windows-1254"}, {1255, SBCS, GLIBC, "CP1255", "windows-1255"},
    {1256, SBCS, GLIBC, "CP1256", "windows-1256"}, {420, SBCS, ICU, "IBM420", "ibm-420"},
    {424, SBCS, ICU, "IBM424", "ibm-424"},         {856, SBCS, GLIBC, "IBM856", "ibm-856"},
    {862, SBCS, GLIBC, "IBM862", "ibm-862"},       {864, SBCS, GLIBC, "IBM864", "ibm-864"},
    {916, SBCS, GLIBC, "ISO-8859-8", "ibm-916"},   {1046, SBCS, GLIBC, "IBM1046", nullptr},
    {1089, SBCS, GLIBC, "ISO-8859-6", "ibm-1089"}, {932, DBCS, GLIBC, "IBM932", "ibm-932"},
    {943, DBCS, GLIBC, "IBM943", "ibm-943"},       {954, MBCS, GLIBC, "EUC-JP", "ibm-954"},
    {970, MBCS, GLIBC, "EUC-KR", "ibm-970"},       {964, MBCS, GLIBC, "EUC-TW", "ibm-964"},
    {1383, MBCS, GLIBC, "EUC-CN", "ibm-1383"},     {930, STATEFUL, ICU, "IBM930", "ibm-930"},
    {939, STATEFUL, ICU, "IBM939", "ibm-939"},     {933, STATEFUL, ICU, "IBM933", "ibm-933"},
    {935, STATEFUL, ICU, "IBM935", "ibm-935"},     {937, STATEFUL, ICU, "IBM937", "ibm-937"},
    {1390, STATEFUL, ICU, "IBM1390", "ibm-1390"},  {1399, STATEFUL, ICU, "IBM1399", "ibm-1399"},
};

/* A reviewed run of differences between a table and the reference it was
 * not built from: in the direction dir, every difference whose key lies in
 * [first, last] (a code point towards the page; towards UCS-2 the probe's
 * bytes as one number, shifts left out) is one of the count listed here. */
struct Known {
    unsigned    ccsid;
    // The reference compared against, never the one the page was built from: the comparison with
    // the page's own source does not look at this list.
    Ref         ref;
    Dir         dir;
    // Both ends are inclusive. Towards the page the key is also a page code and not a code point:
    // the one our table writes or, when ours has none, the one the reference writes. Leading zeros
    // carry no meaning, so 0x1 is the single byte 0x01, while 0x8EA3A1A1 is a four-byte sequence.
    uint32_t    first, last;
    // An exact total, not an upper limit. The two directions can differ for one byte: on page 285
    // ours writes U+00AF as 0xA1 and glibc writes U+203E as 0xA1, which makes two differences
    // towards the page, both keyed 0xA1, but decoding the byte 0xA1 is a single probe and counts
    // once.
    unsigned    count;
    // Printed when the count is off, so it should tell a reader which characters the row stands
    // for.
    const char *reason;
};

// The rows of one page, reference and direction do not overlap, and new ones should keep to that:
// the lookup credits a difference to a single row, so with overlapping ranges the count of the
// other row would come out short. The order of the rows is otherwise free. After a table or a
// reference library changes, the failing counts show which rows to look at again.
const Known known[] = {
    {278, GLIBC, ENC, 0x71, 0xE0, 2,
     "glibc's IBM278 has backslash and E acute swapped; ICU's 278, like 1143, has backslash at "
     "0x71 and E acute at 0xE0"},
    {278, GLIBC, DEC, 0x71, 0xE0, 2,
     "glibc's IBM278 has backslash and E acute swapped; ICU's 278, like 1143, has backslash at "
     "0x71 and E acute at 0xE0"},
    {285, GLIBC, ENC, 0xA1, 0xA1, 2,
     "0xA1 is U+00AF macron in ICU's 285 and U+203E overline in glibc's"},
    {285, GLIBC, DEC, 0xA1, 0xA1, 1,
     "0xA1 is U+00AF macron in ICU's 285 and U+203E overline in glibc's"},
    {420, GLIBC, ENC, 0x45, 0x45, 1,
     "0x45 is U+200B zero width space in ICU's 420; glibc leaves it undefined"},
    {420, GLIBC, DEC, 0x45, 0x45, 1,
     "0x45 is U+200B zero width space in ICU's 420; glibc leaves it undefined"},
    {424, GLIBC, ENC, 0x78, 0xBC, 7,
     "glibc maps 0x78 to U+21D4 and lacks plus-minus at 0x8F; ICU's 424 has U+2017 at 0x78, U+00B1 "
     "at 0x8F, U+2022 at 0xB3 and U+203E at 0xBC where glibc has U+00B7 and U+00AF"},
    {424, GLIBC, DEC, 0x78, 0xBC, 4,
     "glibc maps 0x78 to U+21D4 and lacks plus-minus at 0x8F; ICU's 424 has U+2017 at 0x78, U+00B1 "
     "at 0x8F, U+2022 at 0xB3 and U+203E at 0xBC where glibc has U+00B7 and U+00AF"},
    {1140, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1141, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1142, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1143, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1144, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1145, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1146, GLIBC, ENC, 0xA1, 0xA1, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1147, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {1148, GLIBC, ENC, 0xBC, 0xBC, 1,
     "glibc maps U+203E overline one way onto the byte of the macron; ICU keeps round trips only"},
    {930, GLIBC, ENC, 0x3F, 0x3F, 109,
     "glibc writes the substitute 0x3F without an error for a character the page lacks (U+000E and "
     "U+000F included); ICU and our table refuse it"},
    {939, GLIBC, ENC, 0x3F, 0x3F, 109,
     "glibc writes the substitute 0x3F without an error for a character the page lacks (U+000E and "
     "U+000F included); ICU and our table refuse it"},
    {933, GLIBC, ENC, 0x3F, 0x3F, 64,
     "glibc writes the substitute 0x3F without an error for a character the page lacks (U+000E and "
     "U+000F included); ICU and our table refuse it"},
    {935, GLIBC, ENC, 0x3F, 0x3F, 73,
     "glibc writes the substitute 0x3F without an error for a character the page lacks (U+000E and "
     "U+000F included); ICU and our table refuse it"},
    {937, GLIBC, ENC, 0x3F, 0x3F, 85,
     "glibc writes the substitute 0x3F without an error for a character the page lacks (U+000E and "
     "U+000F included); ICU and our table refuse it"},
    {1390, GLIBC, ENC, 0x3F, 0x3F, 10,
     "glibc writes the substitute 0x3F without an error for a character the page lacks (U+000E and "
     "U+000F included); ICU and our table refuse it"},
    {1399, GLIBC, ENC, 0x3F, 0x3F, 10,
     "glibc writes the substitute 0x3F without an error for a character the page lacks (U+000E and "
     "U+000F included); ICU and our table refuse it"},
    {930, GLIBC, ENC, 0xA0, 0xB2, 2,
     "backslash and tilde: glibc maps them one way onto 0x5B (yen) and 0xA1 (overline), so they do "
     "not come back; ICU's 930 maps them round trip to 0xB2 and 0xA0"},
    {939, GLIBC, ENC, 0xA1, 0xE0, 2,
     "backslash and tilde: glibc maps them one way onto 0xB2 and 0xA0, which decode as other "
     "characters; ICU's 939 maps them round trip to 0xE0 and 0xA1"},
    {930, GLIBC, ENC, 0x4260, 0x66C8, 43,
     "glibc's one-way mappings of variant and compatibility characters onto double-byte codes that "
     "decode as other characters; ICU keeps round trips only"},
    {939, GLIBC, ENC, 0x4260, 0x66C8, 44,
     "glibc's one-way mappings of variant and compatibility characters onto double-byte codes that "
     "decode as other characters; ICU keeps round trips only"},
    {933, GLIBC, ENC, 0x4143, 0x496F, 6,
     "glibc's one-way mappings of variant and compatibility characters onto double-byte codes that "
     "decode as other characters; ICU keeps round trips only"},
    {935, GLIBC, ENC, 0x4345, 0x444A, 2,
     "glibc's one-way mappings of variant and compatibility characters onto double-byte codes that "
     "decode as other characters; ICU keeps round trips only"},
    {937, GLIBC, ENC, 0x424F, 0x6560, 5,
     "glibc's one-way mappings of variant and compatibility characters onto double-byte codes that "
     "decode as other characters; ICU keeps round trips only"},
    {1390, GLIBC, ENC, 0x51F1, 0x66C8, 6,
     "glibc's one-way mappings of variant and compatibility characters onto double-byte codes that "
     "decode as other characters; ICU keeps round trips only"},
    {1399, GLIBC, ENC, 0x51F1, 0x66C8, 6,
     "glibc's one-way mappings of variant and compatibility characters onto double-byte codes that "
     "decode as other characters; ICU keeps round trips only"},
    {1390, GLIBC, DEC, 0x57, 0xFE, 27,
     "unassigned single bytes: glibc decodes them as U+001A, ICU leaves them undefined"},
    {1399, GLIBC, DEC, 0x41, 0xFE, 27,
     "unassigned single bytes: glibc decodes them as U+001A, ICU leaves them undefined"},
    {850, ICU, ENC, 0x1A, 0x7F, 3,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {850, ICU, DEC, 0x1A, 0x7F, 3,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {858, ICU, ENC, 0x1A, 0x7F, 3,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {858, ICU, DEC, 0x1A, 0x7F, 3,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {862, ICU, ENC, 0x1A, 0x7F, 3,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {862, ICU, DEC, 0x1A, 0x7F, 3,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {862, ICU, ENC, 0xE6, 0xE6, 2,
     "0xE6 is U+00B5 micro sign in glibc's 862 and U+03BC Greek mu in ICU's"},
    {862, ICU, DEC, 0xE6, 0xE6, 1,
     "0xE6 is U+00B5 micro sign in glibc's 862 and U+03BC Greek mu in ICU's"},
    {856, ICU, ENC, 0x1, 0xFE, 36,
     "glibc maps the PC display symbols (smileys, arrows, U+2302, half-width forms) one way onto "
     "control bytes and 0xB3, 0xFE; ICU does not"},
    {864, ICU, ENC, 0x1A, 0x1C, 2,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {864, ICU, DEC, 0x1A, 0x1C, 2,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {864, ICU, ENC, 0x7F, 0x7F, 1,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {864, ICU, DEC, 0x7F, 0x7F, 1,
     "ICU's IBM PC tables exchange the controls 0x1A, 0x1C and 0x7F (IBM's PC order); glibc keeps "
     "them in place"},
    {864, ICU, ENC, 0x25, 0x25, 2,
     "0x25 is U+066A Arabic percent sign in glibc's 864 and U+0025 in ICU's"},
    {864, ICU, DEC, 0x25, 0x25, 1,
     "0x25 is U+066A Arabic percent sign in glibc's 864 and U+0025 in ICU's"},
    {864, ICU, ENC, 0x9F, 0x9F, 1,
     "0x9F is U+200B zero width space in ICU's 864; glibc leaves it undefined"},
    {864, ICU, DEC, 0x9F, 0x9F, 1,
     "0x9F is U+200B zero width space in ICU's 864; glibc leaves it undefined"},
    {864, ICU, ENC, 0xD7, 0xD8, 4,
     "0xD7 and 0xD8 are the isolated forms U+FEC1, U+FEC5 in glibc's 864 and the initial forms "
     "U+FEC3, U+FEC7 in ICU's"},
    {864, ICU, DEC, 0xD7, 0xD8, 2,
     "0xD7 and 0xD8 are the isolated forms U+FEC1, U+FEC5 in glibc's 864 and the initial forms "
     "U+FEC3, U+FEC7 in ICU's"},
    {864, ICU, ENC, 0xF1, 0xF1, 2,
     "0xF1 is U+0651 shadda in glibc's 864 and U+FE7C, its isolated form, in ICU's"},
    {864, ICU, DEC, 0xF1, 0xF1, 1,
     "0xF1 is U+0651 shadda in glibc's 864 and U+FE7C, its isolated form, in ICU's"},
    {916, ICU, ENC, 0xAF, 0xB7, 4,
     "0xAF and 0xB7 are U+00AF and U+00B7 in glibc (ISO 8859-8) and U+203E, U+2022 in ICU's 916"},
    {916, ICU, DEC, 0xAF, 0xB7, 2,
     "0xAF and 0xB7 are U+00AF and U+00B7 in glibc (ISO 8859-8) and U+203E, U+2022 in ICU's 916"},
    {916, ICU, ENC, 0xFD, 0xFE, 2,
     "0xFD and 0xFE are LRM and RLM (U+200E, U+200F), added to ISO 8859-8 later; ICU's 916 lacks "
     "them"},
    {916, ICU, DEC, 0xFD, 0xFE, 2,
     "0xFD and 0xFE are LRM and RLM (U+200E, U+200F), added to ISO 8859-8 later; ICU's 916 lacks "
     "them"},
    {1250, ICU, ENC, 0x81, 0x98, 5,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1250, ICU, DEC, 0x81, 0x98, 5,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1251, ICU, ENC, 0x98, 0x98, 1,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1251, ICU, DEC, 0x98, 0x98, 1,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1252, ICU, ENC, 0x81, 0x9D, 5,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1252, ICU, DEC, 0x81, 0x9D, 5,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1253, ICU, ENC, 0x81, 0xAA, 15,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1253, ICU, DEC, 0x81, 0xAA, 15,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1254, ICU, ENC, 0x81, 0x9E, 7,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1254, ICU, DEC, 0x81, 0x9E, 7,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1255, ICU, ENC, 0x81, 0x9F, 12,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {1255, ICU, DEC, 0x81, 0x9F, 12,
     "bytes Windows leaves unassigned: ICU maps each to the code point of the same value, glibc "
     "leaves it undefined"},
    {932, ICU, ENC, 0x1, 0x7F, 141,
     "glibc's IBM932 writes 0x7F for C1 controls and other characters the page lacks, and maps PC "
     "display symbols one way onto control bytes; ICU refuses them"},
    {932, ICU, DEC, 0x80, 0xFF, 5,
     "ICU's 932 (IBM's 942) decodes the single bytes 0x80, 0xA0 and 0xFD to 0xFF as cent, pound, "
     "not, backslash and tilde; glibc's IBM932 leaves them undefined"},
    {932, ICU, ENC, 0x815C, 0x817C, 4,
     "0x815C, 0x8160, 0x8161, 0x817C are U+2014, U+301C, U+2016, U+2212 in glibc and U+2015, "
     "U+FF5E, U+2225, U+FF0D in ICU"},
    {932, ICU, DEC, 0x815C, 0x817C, 4,
     "0x815C, 0x8160, 0x8161, 0x817C are U+2014, U+301C, U+2016, U+2212 in glibc and U+2015, "
     "U+FF5E, U+2225, U+FF0D in ICU"},
    {932, ICU, ENC, 0x88A0, 0xE8F6, 39,
     "one-way mappings of kanji onto the codes of their variant forms: glibc applies them, ICU "
     "keeps them as fallbacks, which it does not use by default"},
    {932, ICU, ENC, 0xFA55, 0xFA55, 1,
     "0xFA55 is U+00A6 broken bar in glibc and U+FFE4 fullwidth broken bar in ICU"},
    {932, ICU, DEC, 0xFA55, 0xFA55, 1,
     "0xFA55 is U+00A6 broken bar in glibc and U+FFE4 fullwidth broken bar in ICU"},
    {943, ICU, DEC, 0x5C, 0x7E, 2,
     "0x5C and 0x7E: glibc's IBM943 decodes backslash and tilde, ICU's 943 yen and overline (JIS X "
     "0201)"},
    {943, ICU, ENC, 0x5C, 0x7F, 120,
     "backslash and tilde (glibc decodes 0x5C, 0x7E as them) and glibc's 0x7F for C1 controls and "
     "other characters the page lacks; ICU refuses them"},
    {943, ICU, ENC, 0x815C, 0x817C, 4,
     "0x815C, 0x8160, 0x8161, 0x817C: glibc also maps U+2014, U+301C, U+2016, U+2212 onto them; "
     "ICU only their JIS forms"},
    {943, ICU, ENC, 0x88A0, 0xE8F6, 39,
     "one-way mappings of kanji onto the codes of their variant forms: glibc applies them, ICU "
     "keeps them as fallbacks, which it does not use by default"},
    {943, ICU, ENC, 0xFA55, 0xFA55, 1,
     "glibc maps U+FFE4 fullwidth broken bar one way onto 0xFA55 (U+00A6); ICU does not"},
    {954, ICU, ENC, 0x5C, 0x7E, 2,
     "glibc maps yen and overline (U+00A5, U+203E) one way onto 0x5C and 0x7E; ICU does not"},
    {954, ICU, DEC, 0x8EE0, 0x8EE4, 5,
     "ICU's 954 (IBM's EUC-JP) adds 8E E0 to 8E E4 for cent, pound, not, backslash and tilde; "
     "glibc's EUC-JP lacks them"},
    {954, ICU, ENC, 0xA1BD, 0xA2CC, 8,
     "A1BD, A1F1, A1F2, A2CC: U+2015 and cent, pound, not in glibc; U+2014 and the fullwidth forms "
     "in ICU (which writes cent, pound, not as 8E E0 to 8E E2)"},
    {954, ICU, DEC, 0xA1BD, 0xA2CC, 4,
     "A1BD, A1F1, A1F2, A2CC: U+2015 and cent, pound, not in glibc; U+2014 and the fullwidth forms "
     "in ICU (which writes cent, pound, not as 8E E0 to 8E E2)"},
    {954, ICU, ENC, 0xF5A1, 0xFEFE, 940,
     "user-defined rows 0xF5 to 0xFE: ICU maps them to the private use area, glibc leaves them "
     "undefined"},
    {954, ICU, DEC, 0xF5A1, 0xFEFE, 940,
     "user-defined rows 0xF5 to 0xFE: ICU maps them to the private use area, glibc leaves them "
     "undefined"},
    {954, ICU, ENC, 0x8FF3A1, 0x8FFEFE, 1046,
     "JIS X 0212 rows 0x73 to 0x7E (IBM extensions, user-defined area): ICU maps them, glibc "
     "leaves them undefined"},
    {954, ICU, DEC, 0x8FF3A1, 0x8FFEFE, 1046,
     "JIS X 0212 rows 0x73 to 0x7E (IBM extensions, user-defined area): ICU maps them, glibc "
     "leaves them undefined"},
    {964, ICU, ENC, 0x80, 0x9F, 30,
     "C1 controls: ICU maps 0x80 to 0x9F (but the single shifts 0x8E, 0x8F) to U+0080 to U+009F, "
     "glibc leaves them undefined"},
    {964, ICU, DEC, 0x80, 0x9F, 30,
     "C1 controls: ICU maps 0x80 to 0x9F (but the single shifts 0x8E, 0x8F) to U+0080 to U+009F, "
     "glibc leaves them undefined"},
    {964, ICU, ENC, 0xA1A6, 0xA2DD, 20,
     "CNS 11643 plane 1 symbols that the two tables read differently (middle dot, dashes, primes, "
     "small and fullwidth forms, astronomical signs)"},
    {964, ICU, DEC, 0xA1A6, 0xA2DD, 15,
     "CNS 11643 plane 1 symbols that the two tables read differently (middle dot, dashes, primes, "
     "small and fullwidth forms, astronomical signs)"},
    {964, ICU, DEC, 0xA4BE, 0xA9B9, 212,
     "plane 1 codes of radicals and symbols that ICU maps to ideographs and glibc leaves "
     "undefined"},
    {964, ICU, ENC, 0x8EA3A1A1, 0x8EA7E5DD, 10966,
     "CNS 11643 planes 3 to 7 (8E A3 to 8E A7): glibc's EUC-TW has them, ICU's 964 does not (a few "
     "of their characters ICU writes at other codes)"},
    {964, ICU, DEC, 0x8EA3A1A1, 0x8EA7E5DD, 10966,
     "CNS 11643 planes 3 to 7 (8E A3 to 8E A7): glibc's EUC-TW has them, ICU's 964 does not (a few "
     "of their characters ICU writes at other codes)"},
    {964, ICU, ENC, 0x8EACA1A1, 0x8EADA4CB, 6526,
     "planes 12 and 13 (8E AC, 8E AD): ICU maps IBM's user-defined and extension planes, glibc "
     "leaves them undefined"},
    {964, ICU, DEC, 0x8EACA1A1, 0x8EADA4CB, 6529,
     "planes 12 and 13 (8E AC, 8E AD): ICU maps IBM's user-defined and extension planes, glibc "
     "leaves them undefined"},
    {964, ICU, ENC, 0x8EAFA1B0, 0x8EAFEDAE, 245,
     "plane 15 (8E AF): glibc's EUC-TW has it, ICU's 964 does not"},
    {964, ICU, DEC, 0x8EAFA1B0, 0x8EAFEDAE, 245,
     "plane 15 (8E AF): glibc's EUC-TW has it, ICU's 964 does not"},
    {970, ICU, ENC, 0x8E, 0x8F, 2,
     "single bytes 0x8E and 0x8F: glibc's EUC-KR reads them as C1 controls, ICU's 970 does not"},
    {970, ICU, DEC, 0x8E, 0x8F, 2,
     "single bytes 0x8E and 0x8F: glibc's EUC-KR reads them as C1 controls, ICU's 970 does not"},
    {970, ICU, ENC, 0xA2E6, 0xA2E8, 3,
     "A2E6 to A2E8 (euro sign, registered sign, U+327E), added to KS X 1001 in 1998 and 2002: "
     "glibc has them, ICU's 970 does not"},
    {970, ICU, DEC, 0xA2E6, 0xA2E8, 3,
     "A2E6 to A2E8 (euro sign, registered sign, U+327E), added to KS X 1001 in 1998 and 2002: "
     "glibc has them, ICU's 970 does not"},
    {970, ICU, ENC, 0xA3DC, 0xA3DC, 1,
     "glibc maps the won sign U+20A9 one way onto 0xA3DC (fullwidth won); ICU does not"},
    {970, ICU, ENC, 0xC9A1, 0xC9FE, 94,
     "user-defined row 0xC9: ICU maps it to the private use area, glibc leaves it undefined"},
    {970, ICU, DEC, 0xC9A1, 0xC9FE, 94,
     "user-defined row 0xC9: ICU maps it to the private use area, glibc leaves it undefined"},
    {970, ICU, ENC, 0xFEA1, 0xFEFE, 94,
     "user-defined row 0xFE: ICU maps it to the private use area, glibc leaves it undefined"},
    {970, ICU, DEC, 0xFEA1, 0xFEFE, 94,
     "user-defined row 0xFE: ICU maps it to the private use area, glibc leaves it undefined"},
    {1383, ICU, ENC, 0x80, 0x9F, 30,
     "C1 controls: ICU maps 0x80 to 0x9F (but the single shifts 0x8E, 0x8F) to U+0080 to U+009F, "
     "glibc leaves them undefined"},
    {1383, ICU, DEC, 0x80, 0x9F, 30,
     "C1 controls: ICU maps 0x80 to 0x9F (but the single shifts 0x8E, 0x8F) to U+0080 to U+009F, "
     "glibc leaves them undefined"},
    {1383, ICU, ENC, 0xA3A7, 0xA3A7, 2,
     "0xA3A7 is U+FF07 fullwidth apostrophe in glibc and U+00B4 acute accent in ICU"},
    {1383, ICU, DEC, 0xA3A7, 0xA3A7, 1,
     "0xA3A7 is U+FF07 fullwidth apostrophe in glibc and U+00B4 acute accent in ICU"},
    {1383, ICU, ENC, 0xA2A1, 0xA2FE, 22,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
    {1383, ICU, DEC, 0xA2A1, 0xA2FE, 22,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
    {1383, ICU, ENC, 0xA4F4, 0xAFFE, 706,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
    {1383, ICU, DEC, 0xA4F4, 0xAFFE, 706,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
    {1383, ICU, ENC, 0xD7FA, 0xD7FE, 5,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
    {1383, ICU, DEC, 0xD7FA, 0xD7FE, 5,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
    {1383, ICU, ENC, 0xF8A1, 0xFEFE, 657,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
    {1383, ICU, DEC, 0xF8A1, 0xFEFE, 658,
     "codes that GB 2312 leaves unassigned or to the user: ICU's 1383 maps them to the private use "
     "area, glibc leaves them undefined"},
};

// The value iconv returns on failure. Any other return counts as success here, including the
// positive number iconv gives for characters it converted in a non-reversible way; that is why
// glibc's one-way mappings show up as differences and not as missing characters.
const size_t FAIL = static_cast<size_t>(-1);

/* The bytes of one conversion followed by the closing reset, or none. */
struct Result {
    // False means that the input has no mapping, whatever the cause: an illegal sequence, an
    // incomplete one or an unmappable character. The reason for a failure is not kept.
    bool  ok;
    Bytes out;
    // Two failures are equal whatever out holds, which is how a code undefined on both sides
    // passes. A success with empty output is still different from a failure, so callers that want
    // an empty result to mean no mapping must turn it into NONE first, as OneUnit and Icu::Encode
    // do.
    bool  operator==(const Result &o) const { return ok == o.ok && (!ok || out == o.out); }
    bool  operator!=(const Result &o) const { return !(*this == o); }
};

const Result NONE = {false, {}};

// Converts one probe with the library under test in three calls: reset, convert, closing reset.
// The steps mirror Glibc::Run, so that both sides treat shift states and incomplete input alike
// and a difference can only come from the mappings.
Result Ours(ybiconv_t cd, const Bytes &in)
{
    // The same descriptor serves tens of thousands of probes, and the one before may have failed
    // in the middle of a double-byte run. Without this reset its shift state would leak into the
    // present probe.
    ybiconv(cd, nullptr, nullptr, nullptr, nullptr);
    char        buf[64];
    const char *ip = reinterpret_cast<const char *>(in.data());
    size_t      il = in.size();
    char       *op = buf;
    size_t      ol = sizeof buf;
    // The order matters: the closing call runs only after the input was converted without error
    // and used up. It continues at op with the room left in ol, so that for a stateful page the
    // final 0x0F lands right behind the character: 0E, two bytes, 0F. Input left over means an
    // incomplete character and counts as no mapping.
    if (ybiconv(cd, &ip, &il, &op, &ol) == FAIL || il != 0 ||
        ybiconv(cd, nullptr, nullptr, &op, &ol) == FAIL)
        return NONE;
    // Both calls advance op, so the range from buf to op covers the character and the closing
    // shift.
    return {true, Bytes(buf, op)};
}

/* One outside reference in both directions, each call from the initial
 * state and closed with the reference's own flush. */
struct Reference {
    // Lets Compare take either library in either role, as the reference under comparison or as the
    // extra source of long sequences.
    virtual ~Reference() = default;
    // Takes one UCS-2 unit as two bytes and returns the page bytes, with the shifts included for a
    // stateful page.
    virtual Result Encode(const Bytes &ucs2) = 0;
    // Takes the bytes of one probe, shifts included, and returns UCS-2 bytes. The result may hold
    // no unit or several; Compare narrows it with OneUnit.
    virtual Result Decode(const Bytes &page) = 0;
};

// Owns one descriptor per direction and closes both at the end. Pass it by reference, as Compare
// does: a copy would close the same descriptors a second time.
struct Glibc : Reference {
    iconv_t to_page, to_ucs;

    // iconv_open takes the target first and the source second. The name UCS-2LE fixes the byte
    // order, and results are compared byte for byte, so the bytes made by UnitsToBytes and those
    // written by our converter have to be in that same order. A failed open is not noticed here;
    // the test checks both members right after construction.
    explicit Glibc(const char *name)
        : to_page(iconv_open(name, "UCS-2LE")), to_ucs(iconv_open("UCS-2LE", name))
    {
    }
    ~Glibc() override
    {
        iconv_close(to_page);
        iconv_close(to_ucs);
    }
    // Shared by both directions, which differ only in the descriptor. It keeps no state between
    // calls, since it starts with a reset.
    static Result Run(iconv_t cd, const Bytes &in)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char   buf[64];
        // iconv takes a pointer to non-const input although it only reads it, hence the
        // const_cast.
        char  *ip = reinterpret_cast<char *>(const_cast<uint8_t *>(in.data()));
        size_t il = in.size();
        char  *op = buf;
        size_t ol = sizeof buf;
        // An incomplete character at the end makes iconv fail as well, so a lead byte on its own
        // gives NONE. The second call adds the closing shift-in of a stateful page, without which
        // each double-byte result would be one byte shorter than ours.
        if (iconv(cd, &ip, &il, &op, &ol) == FAIL || il != 0 ||
            iconv(cd, nullptr, nullptr, &op, &ol) == FAIL)
            return NONE;
        return {true, Bytes(buf, op)};
    }
    Result Encode(const Bytes &ucs2) override { return Run(to_page, ucs2); }
    Result Decode(const Bytes &page) override { return Run(to_ucs, page); }
};

/* ICU with the stop call-backs: no substitutes, no fallbacks towards the
 * page (ICU's default). */
struct Icu : Reference {
    // One converter does both directions. ICU keeps a separate state for each, which is why Encode
    // and Decode each reset only their own side.
    UConverter *cnv = nullptr;

    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor, so
    // a failed open is recorded as a failure and the run goes on.
    explicit Icu(const char *name)
    {
        UErrorCode err = U_ZERO_ERROR;
        cnv = ucnv_open(name, &err);
        EXPECT_TRUE(U_SUCCESS(err)) << name;
        // ICU's default call-backs substitute. With them an undefined code would come back as a
        // successful conversion to a substitute character and look like a mapping; the stop
        // call-backs turn it into an error code instead.
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
    ~Icu() override { ucnv_close(cnv); }
    Result Encode(const Bytes &ucs2) override
    {
        // A failed conversion leaves the converter stopped in the middle of its input, so the
        // state has to be cleared before the next character.
        ucnv_resetFromUnicode(cnv);
        Units        u = BytesToUnits(ucs2);
        UErrorCode   err = U_ZERO_ERROR;
        char         buf[64];
        char        *op = buf;
        // The cast relies on UChar being a 16-bit unit like uint16_t, and the units must outlive
        // the call, which is why they are held in u.
        const UChar *ip = reinterpret_cast<const UChar *>(u.data());
        // The true argument marks the end of the text: ICU then writes the closing shift-in itself
        // and reports a unit left incomplete, such as half a surrogate pair, as an error. This
        // takes the place of the separate closing call in Glibc::Run.
        ucnv_fromUnicode(cnv, &op, buf + sizeof buf, &ip, ip + u.size(), nullptr, true, &err);
        /* ICU drops an unmappable default-ignorable character (a soft
         * hyphen, a joiner) without an error: no mapping either. */
        if (U_FAILURE(err) || op == buf)
            return NONE;
        // U+0000 is not caught by the test for empty output, because its mapping is a byte of
        // value zero and op has moved by one.
        return {true, Bytes(buf, op)};
    }
    Result Decode(const Bytes &page) override
    {
        ucnv_resetToUnicode(cnv);
        UErrorCode  err = U_ZERO_ERROR;
        UChar       buf[16];
        UChar      *op = buf;
        const char *ip = reinterpret_cast<const char *>(page.data());
        // The output limit counts UChars, not bytes. With the flush argument true a truncated
        // sequence, for example a lead byte alone, is an error and does not wait for more input.
        ucnv_toUnicode(cnv, &op, buf + 16, &ip, ip + page.size(), nullptr, true, &err);
        if (U_FAILURE(err))
            return NONE;
        // Empty output is passed on as a success here; OneUnit turns it into NONE.
        return {true, UnitsToBytes(Units(buf, op))};
    }
};

/* Towards UCS-2 only a single unit counts as a mapping. */
Result OneUnit(Result r)
{
    // Drops empty output, sequences of several characters and surrogate pairs, which take four
    // bytes. This matters for the pair probes: on a page such as 932 a half-width katakana byte
    // followed by an ASCII byte converts to two units, which says nothing about a double-byte
    // code. Compare applies it to both sides, so such a probe is none against none.
    if (r.ok && r.out.size() != 2)
        return NONE;
    return r;
}

/* Page bytes in hexadecimal, UCS-2 as U+XXXX. */
std::string Show(const Result &r, Dir towards)
{
    // Has to come first, since a failed result has no unit to read in the branch below.
    if (!r.ok)
        return "none";
    std::string s;
    char        x[8];
    if (towards == DEC) {
        // Reads the first unit without a check, so a successful result must have passed through
        // OneUnit before it gets here. The text U+FFFF and its terminator take seven of the eight
        // bytes of x.
        snprintf(x, sizeof x, "U+%04X", BytesToUnits(r.out)[0]);
        return x;
    }
    // Shifts stay visible in the text, unlike in the key made by Code: the bytes 0E 42 60 0F are
    // shown as 0E42600F but keyed as 0x4260.
    for (uint8_t v : r.out) {
        snprintf(x, sizeof x, "%02X", v);
        s += x;
    }
    return s;
}

/* Page bytes as one number, the shifts of a stateful page left out. */
uint32_t Code(Kind kind, const Bytes &b)
{
    size_t from = 0, to = b.size();
    if (kind == STATEFUL && to > 0 && b[0] == 0x0E)
        ++from;
    // Comparing with from rather than zero keeps the range valid when the opening shift was the
    // only byte.
    if (kind == STATEFUL && to > from && b[to - 1] == 0x0F)
        --to;
    uint32_t k = 0;
    for (size_t i = from; i < to; ++i)
        k = (k << 8) | b[i];
    return k;
}

/* A difference is keyed by the page code it concerns: the probe's bytes
 * towards UCS-2; towards the page our bytes, or the reference's when we
 * have none. */
struct Difference {
    Dir         dir;
    uint32_t    key;
    // Zero for a difference towards UCS-2, where the key already identifies the probe.
    unsigned    ucs; /* the code point of a difference towards the page */
    std::string ours, theirs;
};

/* Every difference of our table from one reference. */
std::vector<Difference> Compare(const Page &p, Reference &ref, ybiconv_t to_page, ybiconv_t to_ucs,
                                Reference &other)
{
    std::vector<Difference> diffs;
    std::vector<Bytes>      longer;
    // The surrogate values are included, one unit at a time; both sides have to agree on them as
    // on any other value.
    for (unsigned c = 0; c < 0x10000; ++c) {
        Bytes  in = UnitsToBytes({static_cast<uint16_t>(c)});
        Result theirs = ref.Encode(in);
        Result got = Ours(to_page, in);
        /* A character a reference writes as a sequence (a decomposed
         * presentation form) has no single-byte entry. */
        if (p.kind == SBCS && theirs.ok && theirs.out.size() > 1)
            theirs = NONE;
        // At least one side has a mapping here, as two failures compare equal, so there are bytes
        // to build the key from. On page 1140 ours has nothing for U+203E and glibc writes 0xBC,
        // which files the difference under 0xBC.
        if (theirs != got)
            diffs.push_back({ENC, Code(p.kind, got.ok ? got.out : theirs.out), c, Show(got, ENC),
                             Show(theirs, ENC)});
        // Trying every sequence of three or four bytes would take far too long, so the long probes
        // are those that either reference can write. Asking both of them matters: on page 954 the
        // codes from 0x8FF3A1 up are known to ICU alone, and they would not be probed if only
        // glibc were asked. One and two bytes are skipped because the loops below cover them.
        if (p.kind == MBCS) {
            if (theirs.ok && theirs.out.size() > 2)
                longer.push_back(theirs.out);
            Result alt = other.Encode(in);
            if (alt.ok && alt.out.size() > 2)
                longer.push_back(alt.out);
        }
    }
    std::vector<Bytes> probes;
    // Lead bytes are tried on their own too. They are incomplete input, and a side that made a
    // character of one would show up as a difference.
    for (unsigned b = 0; b < 256; ++b)
        probes.push_back({static_cast<uint8_t>(b)});
    // 128 first bytes times 256 second bytes give 32768 pairs. Second bytes are not limited to the
    // valid trail range, so a table that accepts a wrong trail byte is found as well.
    if (p.kind == DBCS || p.kind == MBCS)
        for (unsigned b1 = 0x80; b1 < 256; ++b1)
            for (unsigned b2 = 0; b2 < 256; ++b2)
                probes.push_back({static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)});
    // Each conversion starts in the single-byte state, so a pair is read as a double-byte code
    // only behind its own 0x0E. First and second byte both run from 0x40 to 0xFF, 192 times 192 or
    // 36864 pairs.
    if (p.kind == STATEFUL)
        for (unsigned b1 = 0x40; b1 < 256; ++b1)
            for (unsigned b2 = 0x40; b2 < 256; ++b2)
                probes.push_back({0x0E, static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), 0x0F});
    // The sort is needed because unique removes only neighbouring duplicates. A sequence written
    // by both references is in the list twice, and without this step a difference in it would be
    // counted twice and miss the exact count in the known list.
    std::sort(longer.begin(), longer.end());
    longer.erase(std::unique(longer.begin(), longer.end()), longer.end());
    probes.insert(probes.end(), longer.begin(), longer.end());
    for (const Bytes &in : probes) {
        if (p.kind == STATEFUL && in.size() == 1 && (in[0] == 0x0E || in[0] == 0x0F))
            continue; /* a lone shift converts to nothing on both sides */
        // OneUnit must be applied to both sides. With it on one side only, a probe that both
        // convert to two units would be reported as a difference.
        Result theirs = OneUnit(ref.Decode(in));
        Result got = OneUnit(Ours(to_ucs, in));
        if (theirs != got)
            diffs.push_back({DEC, Code(p.kind, in), 0, Show(got, DEC), Show(theirs, DEC)});
    }
    return diffs;
}

/* Checks the differences from the reference a page was not built from
 * against the reviewed list; prints what is not accounted for. */
void CheckAgainstList(const Page &p, Ref ref, const std::vector<Difference> &diffs)
{
    const char                       *ref_name = ref == ICU ? "ICU" : "glibc";
    // Keyed by the address of the row, which is stable because known is a constant array and is
    // walked by reference. Walking it by value would give addresses of temporary copies and the
    // lookup below would find nothing.
    std::map<const Known *, unsigned> seen;
    int                               unlisted = 0;
    for (const Difference &d : diffs) {
        const Known *hit = nullptr;
        for (const Known &k : known)
            if (k.ccsid == p.ccsid && k.ref == ref && k.dir == d.dir && d.key >= k.first &&
                d.key <= k.last)
                hit = &k;
        // Only the printing stops after 40 unlisted differences. The counter goes on, so the check
        // after the loop reports the full number even when a wrong table yields thousands.
        if (hit != nullptr) {
            ++seen[hit];
        } else if (++unlisted <= 40) {
            char what[64];
            if (d.dir == ENC)
                snprintf(what, sizeof what, "U+%04X (page code %X)", d.ucs, d.key);
            else
                snprintf(what, sizeof what, "bytes %X", d.key);
            ADD_FAILURE() << p.ccsid << " vs " << ref_name << " " << (d.dir == ENC ? "ENC" : "DEC")
                          << " " << what << ": ours " << d.ours << ", " << ref_name << " "
                          << d.theirs;
        }
    }
    EXPECT_EQ(unlisted, 0) << p.ccsid << ": differences from " << ref_name << " not in the list";
    for (const Known &k : known) {
        if (k.ccsid == p.ccsid && k.ref == ref) {
            // For a row that no difference has hit, the map lookup creates an entry of zero. Zero
            // is not the listed count, so a difference that has disappeared fails here and its row
            // has to be removed or corrected.
            EXPECT_EQ(seen[&k], k.count) << p.ccsid << " vs " << ref_name << ": " << k.reason;
        }
    }
}

// Holds no state of its own; each instance opens its converters and references inside the test
// body.
class Sweep : public ::testing::TestWithParam<Page>
{
};

// Compares one page with the reference it was built from, where nothing may differ, and then with
// the other one, where the differences must add up to the known list. The two comparisons share
// the same converters, which works because each probe starts with a reset.
TEST_P(Sweep, MatchesBothReferences)
{
    const Page &p = GetParam();
    char        name[32];
    // At least three digits, so page 37 becomes ZEL-037 while page 1140 stays ZEL-1140.
    snprintf(name, sizeof name, "ZEL-%03u", p.ccsid);
    // Added only to the name used as the target. Ours recognises a missing character by a failed
    // call, and a substitute byte written in its place would count as a mapping and differ from
    // ICU for each character the page lacks.
    std::string strict = std::string(name) + "@sub=no";

    ArcIconvStartupHandle h = nullptr;
    // Startup comes first because both opens and both closes take this handle.
    ASSERT_EQ(ArcICONV_Startup(&h, InstalledLocaleDir().c_str()), ARCICONV_OKAY);
    ybiconv_t to_page = ybiconv_open(h, strict.c_str(), "UCS-2", 'N');
    ybiconv_t to_ucs = ybiconv_open(h, "UCS-2", name, 'N');
    ASSERT_NE(to_page, YBICONV_NONE) << name;
    ASSERT_NE(to_ucs, YBICONV_NONE) << name;

    Glibc glibc(p.glibc_name);
    // iconv_open reports failure with the value -1 cast to its handle type, not with null, so a
    // check against null would miss it.
    ASSERT_NE(glibc.to_page, reinterpret_cast<iconv_t>(-1));
    ASSERT_NE(glibc.to_ucs, reinterpret_cast<iconv_t>(-1));
    // The C library stands in both places here, as the reference and as the source of long
    // sequences, so nothing outside its own repertoire is added to the probes.
    if (p.icu_name == nullptr) {
        /* Only the C library knows the page. */
        EXPECT_TRUE(Compare(p, glibc, to_page, to_ucs, glibc).empty()) << name;
    }
    if (p.icu_name != nullptr) {
        Icu                     icu(p.icu_name);
        // The cast is needed for the conditional to compile, as Icu and Glibc have no type in
        // common; with one operand made a Reference the other converts to its base and the result
        // refers to the object itself. Page 37 gets ICU as its own reference, page 850 gets glibc.
        Reference              &own = p.built_from == ICU ? static_cast<Reference &>(icu) : glibc;
        Reference              &other = p.built_from == ICU ? static_cast<Reference &>(glibc) : icu;
        std::vector<Difference> from_own = Compare(p, own, to_page, to_ucs, other);
        // Shows the first ten differences only; the check below looks at the whole list. The
        // hexadecimal setting affects the number, as both results are already text.
        for (size_t i = 0; i < from_own.size() && i < 10; ++i)
            ADD_FAILURE() << name << (from_own[i].dir == ENC ? " U+" : " bytes ") << std::hex
                          << (from_own[i].dir == ENC ? from_own[i].ucs : from_own[i].key)
                          << ": ours " << from_own[i].ours << ", source " << from_own[i].theirs;
        EXPECT_TRUE(from_own.empty()) << name << " differs from the reference it is built from";
        // The enum value has to name the same library as the variable other, since it selects the
        // rows of the list. Passing own as the last argument keeps the set of long sequences the
        // same as in the first comparison.
        CheckAgainstList(p, p.built_from == ICU ? GLIBC : ICU,
                         Compare(p, other, to_page, to_ucs, own));
    }
    // Both converters are closed before the shutdown, because closing them still needs the handle.
    ybiconv_close(h, to_page);
    ybiconv_close(h, to_ucs);
    ArcICONV_Shutdown(h);
}

INSTANTIATE_TEST_SUITE_P(Installed, Sweep, ::testing::ValuesIn(installed_pages),
                         [](const ::testing::TestParamInfo<Page> &info) {
                             // Yields names such as CCSID37, which can be used in a test filter to
                             // run a single page. GoogleTest accepts only letters, digits and
                             // underscores here, so a name such as ZEL-037 would not do.
                             return "CCSID" + std::to_string(info.param.ccsid);
                         });

} // namespace
