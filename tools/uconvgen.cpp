/*
 * uconvgen - writes the conversion table files "uconvtab/<code set name>"
 * and a comments-only "qelcpcs.cfg" below a locale directory.
 *
 * The mappings come from a reference converter, probed character by
 * character: host (EBCDIC) pages from the CCSID tables that ICU ships, read
 * through ICU's converter API with its default behaviour (round-trip
 * mappings both ways, the fallbacks ICU itself applies towards Unicode, no
 * fallbacks towards the page); PC, Windows and ISO pages from the C
 * library's iconv. Every byte and byte pair is probed page to UCS-2 (inside
 * shift-out/shift-in for the stateful EBCDIC pages, with the shifts
 * stripped), and every BMP code point UCS-2 to page; longer multi-byte
 * characters are taken from the UCS-2 to page probe and checked back. The
 * file format is the one the table engine reads: little-endian numbers, rows
 * addressed by 16-bit offsets in 4-byte units, identical rows shared.
 *
 * Usage: uconvgen LOCALE_DIR CCSID...   (writes those tables)
 *        uconvgen LOCALE_DIR --config   (writes qelcpcs.cfg)
 * A page the reference does not offer is reported and skipped.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <vector>

namespace
{

// The numeric values are part of the file format: header() stores them at offset 78. They also
// pick the builder in make_table, where DBCS and STATEFUL share one. Renumbering them changes each
// table written.
enum Cls { SBCS = 1, DBCS = 2, MBCS = 3, STATEFUL = 4 };
// Picks the Reference subclass in make_table and the wording of the description text in the
// header.
enum Source { GLIBC, ICU };

/* The pages made, with the reference and its name for each and the
 * substitution character written into the header: 0x3F (SUB) for EBCDIC
 * pages, 0x1A (SUB) for ASCII-based ones. ICU's converters are named by
 * CCSID. */
struct Page {
    // Lookup key of make_table, which scans the whole list and keeps the last match, so a CCSID
    // should be listed once. It also gives the table its file name.
    unsigned    ccsid;
    Source      source;
    const char *ref_name;
    Cls         cls;
    // Copied with strlen, so a zero byte can't be part of it. build_sbcs also takes its first byte
    // as the first candidate for the undefined byte.
    const char *subchar;
};

const Page pages[] = {
    {37, ICU, "ibm-37", SBCS, "\x3F"},         {273, ICU, "ibm-273", SBCS, "\x3F"},
    {277, ICU, "ibm-277", SBCS, "\x3F"},       {278, ICU, "ibm-278", SBCS, "\x3F"},
    {280, ICU, "ibm-280", SBCS, "\x3F"},       {284, ICU, "ibm-284", SBCS, "\x3F"},
    {285, ICU, "ibm-285", SBCS, "\x3F"},       {297, ICU, "ibm-297", SBCS, "\x3F"},
    {500, ICU, "ibm-500", SBCS, "\x3F"},       {819, GLIBC, "ISO-8859-1", SBCS, "\x1A"},
    {850, GLIBC, "IBM850", SBCS, "\x1A"},      {858, GLIBC, "IBM858", SBCS, "\x1A"},
    {912, GLIBC, "ISO-8859-2", SBCS, "\x1A"},  {915, GLIBC, "ISO-8859-5", SBCS, "\x1A"},
    {920, GLIBC, "ISO-8859-9", SBCS, "\x1A"},  {923, GLIBC, "ISO-8859-15", SBCS, "\x1A"},
    {1047, ICU, "ibm-1047", SBCS, "\x3F"},     {1140, ICU, "ibm-1140", SBCS, "\x3F"},
    {1141, ICU, "ibm-1141", SBCS, "\x3F"},     {1142, ICU, "ibm-1142", SBCS, "\x3F"},
    {1143, ICU, "ibm-1143", SBCS, "\x3F"},     {1144, ICU, "ibm-1144", SBCS, "\x3F"},
    {1145, ICU, "ibm-1145", SBCS, "\x3F"},     {1146, ICU, "ibm-1146", SBCS, "\x3F"},
    {1147, ICU, "ibm-1147", SBCS, "\x3F"},     {1148, ICU, "ibm-1148", SBCS, "\x3F"},
    {1250, GLIBC, "CP1250", SBCS, "\x1A"},     {1251, GLIBC, "CP1251", SBCS, "\x1A"},
    {1252, GLIBC, "CP1252", SBCS, "\x1A"},     {1253, GLIBC, "CP1253", SBCS, "\x1A"},
    {1254, GLIBC, "CP1254", SBCS, "\x1A"},     {1255, GLIBC, "CP1255", SBCS, "\x1A"},
    {1256, GLIBC, "CP1256", SBCS, "\x1A"},     {420, ICU, "ibm-420", SBCS, "\x3F"},
    {424, ICU, "ibm-424", SBCS, "\x3F"},       {856, GLIBC, "IBM856", SBCS, "\x1A"},
    {862, GLIBC, "IBM862", SBCS, "\x1A"},      {864, GLIBC, "IBM864", SBCS, "\x1A"},
    {916, GLIBC, "ISO-8859-8", SBCS, "\x1A"},  {1046, GLIBC, "IBM1046", SBCS, "\x1A"},
    {1089, GLIBC, "ISO-8859-6", SBCS, "\x1A"}, {932, GLIBC, "IBM932", DBCS, "\x1A"},
    {943, GLIBC, "IBM943", DBCS, "\x1A"},      {954, GLIBC, "EUC-JP", MBCS, "\x1A"},
    {970, GLIBC, "EUC-KR", MBCS, "\x1A"},      {964, GLIBC, "EUC-TW", MBCS, "\x1A"},
    {1383, GLIBC, "EUC-CN", MBCS, "\x1A"},     {930, ICU, "ibm-930", STATEFUL, "\x3F"},
    {939, ICU, "ibm-939", STATEFUL, "\x3F"},   {933, ICU, "ibm-933", STATEFUL, "\x3F"},
    {935, ICU, "ibm-935", STATEFUL, "\x3F"},   {937, ICU, "ibm-937", STATEFUL, "\x3F"},
    {1390, ICU, "ibm-1390", STATEFUL, "\x3F"}, {1399, ICU, "ibm-1399", STATEFUL, "\x3F"},
};

// One marker for several absences: no character, no page bytes, no code length and no row offset.
// U+FFFF can therefore not appear as the result of a mapping.
const uint16_t UNDEF = 0xFFFF;
const size_t   MAX_OFFSET = 0xFFFF * 4; /* the last row start a 16-bit unit offset reaches */

/* ---- probing the reference ---------------------------------------------------- */

const size_t FAIL = static_cast<size_t>(-1);

/* One reference converter: a byte sequence to the one UCS-2 unit it stands
 * for (UNDEF when it is not exactly one character), a code point to its page
 * bytes with shifts (empty when none). Both are probed from the initial
 * state and closed with the converter's flush. */
struct Reference {
    // make_table deletes the converter through a pointer to this base, so the destructor has to be
    // virtual for the library handles to be closed.
    virtual ~Reference() = default;
    // Has to be checked before the first decode or encode, because neither tests its handle.
    virtual bool                 ok() const = 0;
    virtual uint16_t             decode(const std::vector<uint8_t> &bytes) = 0;
    virtual std::vector<uint8_t> encode(uint16_t c) = 0;
};

// Holds one iconv descriptor for each direction. iconv_open reports failure as the value -1, not
// as null, so ok() and the destructor compare with that; one direction may have opened while the
// other failed.
struct GlibcReference : Reference {
    iconv_t to_ucs;
    iconv_t from_ucs;

    explicit GlibcReference(const char *name)
        : to_ucs(iconv_open("UCS-2LE", name)), from_ucs(iconv_open(name, "UCS-2LE"))
    {
    }
    ~GlibcReference() override
    {
        if (to_ucs != reinterpret_cast<iconv_t>(-1))
            iconv_close(to_ucs);
        if (from_ucs != reinterpret_cast<iconv_t>(-1))
            iconv_close(from_ucs);
    }
    bool ok() const override
    {
        return to_ucs != reinterpret_cast<iconv_t>(-1) && from_ucs != reinterpret_cast<iconv_t>(-1);
    }
    uint16_t decode(const std::vector<uint8_t> &bytes) override
    {
        // The descriptor is reused for each probe, so it is put back into its initial state first.
        // Otherwise a rejected or incomplete sequence could influence the next result.
        iconv(to_ucs, nullptr, nullptr, nullptr, nullptr);
        char  *in = reinterpret_cast<char *>(const_cast<uint8_t *>(bytes.data()));
        size_t il = bytes.size();
        char   out[16];
        char  *op = out;
        size_t ol = sizeof out;
        // A positive return value only counts irreversible conversions and is accepted. Unread
        // input means the sequence broke off inside a character, as a lone lead byte does.
        if (iconv(to_ucs, &in, &il, &op, &ol) == FAIL || il != 0)
            return UNDEF;
        // Some converters hold back a character until they know what follows; the flush brings it
        // out, so it is counted in the length test below.
        if (iconv(to_ucs, nullptr, nullptr, &op, &ol) == FAIL)
            return UNDEF;
        // Two bytes are exactly one UCS-2 unit. Four bytes would be two characters and zero bytes
        // none, and neither fits a table entry.
        if (op - out != 2)
            return UNDEF;
        return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) |
                                     (static_cast<uint8_t>(out[1]) << 8));
    }
    std::vector<uint8_t> encode(uint16_t c) override
    {
        iconv(from_ucs, nullptr, nullptr, nullptr, nullptr);
        // Low byte first, whatever the host's byte order, because the descriptor was opened for
        // UCS-2LE: U+20AC goes in as AC 20.
        char   in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        char  *ip = in;
        size_t il = 2;
        char   out[64];
        char  *op = out;
        size_t ol = sizeof out;
        if (iconv(from_ucs, &ip, &il, &op, &ol) == FAIL || il != 0)
            return {};
        // The flush also appends any bytes needed to return to the initial state, so the result is
        // complete by itself.
        if (iconv(from_ucs, nullptr, nullptr, &op, &ol) == FAIL)
            return {};
        return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(out),
                                    reinterpret_cast<uint8_t *>(op));
    }
};

/* ICU's converter with the stop call-backs: an unassigned or illegal
 * sequence is no mapping, never a substitute. */
struct IcuReference : Reference {
    UConverter *cnv = nullptr;

    explicit IcuReference(const char *name)
    {
        UErrorCode err = U_ZERO_ERROR;
        cnv = ucnv_open(name, &err);
        // U_FAILURE is true for errors only, so a warning from ucnv_open, such as one about an
        // ambiguous alias, still leaves a usable converter.
        if (U_FAILURE(err)) {
            cnv = nullptr;
            return;
        }
        // ICU's default call-backs substitute, which would make unmapped input look mapped. ICU
        // functions do nothing once err holds a failure, so one check after both calls is enough.
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err)) {
            ucnv_close(cnv);
            cnv = nullptr;
        }
    }
    ~IcuReference() override
    {
        if (cnv != nullptr)
            ucnv_close(cnv);
    }
    bool     ok() const override { return cnv != nullptr; }
    uint16_t decode(const std::vector<uint8_t> &bytes) override
    {
        ucnv_resetToUnicode(cnv);
        UErrorCode  err = U_ZERO_ERROR;
        UChar       out[8];
        UChar      *op = out;
        const char *ip = reinterpret_cast<const char *>(bytes.data());
        // The true argument marks the end of the input, so a lead byte without its trail byte is
        // reported as an error instead of being kept for a later call.
        ucnv_toUnicode(cnv, &op, out + 8, &ip, ip + bytes.size(), nullptr, true, &err);
        // A character outside the BMP comes out as two surrogate units and is refused here, since
        // an entry has room for one.
        if (U_FAILURE(err) || op - out != 1)
            return UNDEF;
        return out[0];
    }
    std::vector<uint8_t> encode(uint16_t c) override
    {
        ucnv_resetFromUnicode(cnv);
        UErrorCode   err = U_ZERO_ERROR;
        char         out[64];
        char        *op = out;
        const UChar  in[1] = {c};
        const UChar *ip = in;
        // With the flush set, a stateful page also returns to single-byte mode at the end. A
        // double-byte character thus arrives as 0x0E, two bytes, 0x0F, the shape build_dbcs looks
        // for.
        ucnv_fromUnicode(cnv, &op, out + sizeof out, &ip, in + 1, nullptr, true, &err);
        if (U_FAILURE(err))
            return {};
        return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(out),
                                    reinterpret_cast<uint8_t *>(op));
    }
};

/* ---- writing the image ------------------------------------------------------------ */

struct Image {
    // The file image itself: a fixed part sized by header(), then the rows appended by row(). The
    // put functions only overwrite existing bytes, so their offsets must lie inside the current
    // size.
    std::vector<uint8_t>                     bytes;
    // Maps row content to its unit offset. Sharing is what lets large tables fit: 256 different
    // rows of 1024 bytes would need 262144 bytes, more than the offsets can reach.
    std::map<std::vector<uint8_t>, uint16_t> rows; /* shared identical rows */
    // Set once a row could not be placed and never cleared. The builders test it at their end, so
    // they need not check each row() result.
    bool                                     overflow = false;

    void put16(size_t off, uint16_t v)
    {
        bytes[off] = static_cast<uint8_t>(v);
        bytes[off + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(size_t off, uint32_t v)
    {
        put16(off, static_cast<uint16_t>(v));
        put16(off + 2, static_cast<uint16_t>(v >> 16));
    }
    /* Appends a row (once per distinct content) and answers its unit offset. */
    uint16_t row(const std::vector<uint8_t> &content)
    {
        auto it = rows.find(content);
        if (it != rows.end())
            return it->second;
        // Offsets count units of 4 bytes, so a row has to start on a multiple of 4. After a
        // 1656-byte fixed part the first row gets unit 1656 / 4 = 414.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        size_t off = bytes.size();
        // The limit applies to the start of a row, not its end: one starting at byte 262140 still
        // gets unit 65535. The 0 returned beyond that is no real offset, and the image must then
        // be dropped.
        if (off > MAX_OFFSET) {
            overflow = true;
            return 0;
        }
        bytes.insert(bytes.end(), content.begin(), content.end());
        uint16_t unit = static_cast<uint16_t>(off / 4);
        rows.emplace(content, unit);
        return unit;
    }
};

void header(Image &img, const Page &p, size_t fixed_size, const std::string &cs_name)
{
    // Discards whatever the image held, so this must run before the first row is added. The zero
    // fill also pads the text fields and leaves unset fields at zero.
    img.bytes.assign(fixed_size, 0);
    img.put16(4, 0xFFFE);
    img.bytes[6] = 1;
    img.bytes[7] = 0;
    // The limit of 70 bytes includes the terminator, so a long text is cut and ends just before
    // the class field at 8 + 70 = 78.
    snprintf(reinterpret_cast<char *>(&img.bytes[8]), 70, "generated from %s %s",
             p.source == ICU ? "ICU's" : "the C library's", p.ref_name);
    img.put16(78, static_cast<uint16_t>(p.cls));
    img.put16(80, 0x001A);
    memcpy(&img.bytes[82], p.subchar, strlen(p.subchar));
    snprintf(reinterpret_cast<char *>(&img.bytes[114]), 257, "%s", cs_name.c_str());
}

std::vector<uint8_t> u16_row(const uint16_t *v, size_t n)
{
    // Written byte by byte so that the row is little-endian on any host; n values give 2 * n
    // bytes.
    std::vector<uint8_t> r(2 * n);
    for (size_t i = 0; i < n; ++i) {
        r[2 * i] = static_cast<uint8_t>(v[i]);
        r[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
    }
    return r;
}

/* ---- the classes -------------------------------------------------------------------- */

bool build_sbcs(Reference &ref, const Page &p, Image &img, const std::string &cs)
{
    // Fixed part: 256 row offsets at 628, the 256 characters of the page's bytes at 1140, the
    // undefined character at 1652 and the undefined byte at 1654.
    header(img, p, 1656, cs);
    uint16_t m2u[256];
    for (unsigned b = 0; b < 256; ++b)
        m2u[b] = ref.decode({static_cast<uint8_t>(b)});
    std::vector<int> u2m(65536, -1);
    // Counts how many characters encode to each byte. Fallbacks or one-way mappings can give a
    // byte more than one, which rules it out as the undefined byte.
    std::vector<int> preimages(256, 0);
    for (unsigned c = 0; c < 65536; ++c) {
        std::vector<uint8_t> e = ref.encode(static_cast<uint16_t>(c));
        if (e.size() == 1) {
            u2m[c] = e[0];
            ++preimages[e[0]];
        }
    }
    /* undef_char: a byte that exactly one character maps to, which is then
     * undef_uni (the substitute byte when it qualifies). */
    int best = static_cast<uint8_t>(p.subchar[0]);
    // Each pass tests the previous candidate before taking the next, so the substitute byte is
    // tried first, then 0 upwards. The loop can end with 255 still untested, hence the check that
    // follows.
    for (int b = 0; b < 256 && preimages[best] != 1; ++b)
        best = b;
    if (preimages[best] != 1)
        return false;
    uint16_t undef_uni = UNDEF;
    for (unsigned c = 0; c < 65536; ++c)
        if (u2m[c] == best)
            undef_uni = static_cast<uint16_t>(c);
    for (unsigned b = 0; b < 256; ++b)
        img.put16(1140 + 2 * b, m2u[b]);
    img.put16(1652, undef_uni);
    img.bytes[1654] = static_cast<uint8_t>(best);
    for (unsigned hi = 0; hi < 256; ++hi) {
        std::vector<uint8_t> row(256);
        for (unsigned lo = 0; lo < 256; ++lo) {
            int v = u2m[(hi << 8) | lo];
            // An unmapped character gets the undefined byte. This stays unambiguous because only
            // undef_uni truly maps to it: if best is 0x3F, an entry 0x3F is a real mapping for
            // that one character and "unmapped" for the others.
            row[lo] = static_cast<uint8_t>(v < 0 ? best : v);
        }
        img.put16(628 + 2 * hi, img.row(row));
    }
    return !img.overflow;
}

/* Double-byte and stateful EBCDIC: two-level rows both ways. */
bool build_dbcs(Reference &ref, const Page &p, Image &img, const std::string &cs)
{
    bool stateful = (p.cls == STATEFUL);
    // Only the double-byte layout has the 512-byte length table at 1652, so its fixed part is 1652
    // + 512 = 2164 bytes.
    header(img, p, stateful ? 1652 : 2164, cs);
    uint16_t single[256];
    for (unsigned b = 0; b < 256; ++b)
        single[b] =
            (stateful && (b == 0x0E || b == 0x0F)) ? UNDEF : ref.decode({static_cast<uint8_t>(b)});
    std::vector<uint16_t> pair(65536, UNDEF);
    std::vector<bool>     lead(256, false);
    for (unsigned b1 = stateful ? 0x40 : 0x80; b1 < 256; ++b1) {
        // A byte that is a character by itself can't also begin a pair, because a reader could not
        // tell the two apart.
        if (!stateful && single[b1] != UNDEF)
            continue;
        for (unsigned b2 = stateful ? 0x40 : 0; b2 < 256; ++b2) {
            std::vector<uint8_t> seq;
            // The pair is decoded only between the shifts, since each probe starts in single-byte
            // mode. The shifts are left out of the index: 0E 42 81 0F fills pair[0x4281].
            if (stateful)
                seq = {0x0E, static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), 0x0F};
            else
                seq = {static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)};
            uint16_t u = ref.decode(seq);
            if (u != UNDEF) {
                pair[(b1 << 8) | b2] = u;
                lead[b1] = true;
            }
        }
    }
    std::vector<uint16_t> u2m(65536, UNDEF);
    for (unsigned c = 0; c < 65536; ++c) {
        std::vector<uint8_t> e = ref.encode(static_cast<uint16_t>(c));
        // Shifts are stripped here too, so both forms share one 16-bit value: 0E 42 81 0F becomes
        // 0x4281, while the single byte 0x81 becomes 0x0081. A zero high byte marks a single byte.
        if (stateful && e.size() == 4 && e[0] == 0x0E && e[3] == 0x0F)
            u2m[c] = static_cast<uint16_t>((e[1] << 8) | e[2]);
        else if (!stateful && e.size() == 2)
            u2m[c] = static_cast<uint16_t>((e[0] << 8) | e[1]);
        else if (e.size() == 1 && !(stateful && (e[0] == 0x0E || e[0] == 0x0F)))
            u2m[c] = e[0];
        if (u2m[c] == UNDEF && c != UNDEF)
            continue;
    }
    for (unsigned hi = 0; hi < 256; ++hi) {
        std::vector<uint8_t> row(512);
        for (unsigned lo = 0; lo < 256; ++lo) {
            uint16_t v = u2m[(hi << 8) | lo];
            // Unlike the numbers elsewhere in the file, the two page bytes are stored in page
            // order: 0x4281 is written as 42 81, where put16 would write 81 42.
            row[2 * lo] = static_cast<uint8_t>(v >> 8); /* first byte first */
            row[2 * lo + 1] = static_cast<uint8_t>(v);
        }
        img.put16(628 + 2 * hi, img.row(row));
    }
    // Slot 0 is free for the single-byte row because the pair probe starts at 0x40 or 0x80 and so
    // never yields lead byte 0. Slots 1 to 255 point to the pairs of that lead byte; bytes without
    // pairs share one undefined row.
    img.put16(1140, img.row(u16_row(single, 256)));
    for (unsigned b = 1; b < 256; ++b)
        img.put16(1140 + 2 * b, img.row(u16_row(&pair[b << 8], 256)));
    // The stateful fixed part ends at 1652, where its rows begin, so writing this length table
    // there would overwrite them.
    if (!stateful)
        for (unsigned b = 0; b < 256; ++b)
            img.put16(1652 + 2 * b, lead[b] ? 2 : 1);
    return !img.overflow;
}

/* A trie of the longer characters of one lead byte. */
struct Trie {
    std::map<uint8_t, Trie> next;
    // Read only at the last byte of a character; inner nodes keep UNDEF.
    uint16_t                ucs = UNDEF;
};

// Writes the node's children before the node, because its row holds their unit offsets. A row is
// the entry count, the lowest byte, then one entry for each byte in that range, with gaps
// undefined. Trail bytes 0xA1 to 0xFE give n = 94, low = 161 and 96 numbers in all. Depth is the
// number of bytes still to read: at 1 the entries are characters, above that offsets of further
// rows.
uint16_t emit_trie(Image &img, const Trie &t, int depth)
{
    if (t.next.empty())
        return UNDEF;
    unsigned              low = t.next.begin()->first;
    unsigned              high = t.next.rbegin()->first;
    unsigned              n = high - low + 1;
    std::vector<uint16_t> entries(n, UNDEF);
    for (const auto &kv : t.next)
        entries[kv.first - low] = depth == 1 ? kv.second.ucs : emit_trie(img, kv.second, depth - 1);
    std::vector<uint16_t> row = {static_cast<uint16_t>(n), static_cast<uint16_t>(low)};
    row.insert(row.end(), entries.begin(), entries.end());
    return img.row(u16_row(row.data(), row.size()));
}

// The encode probe comes first because the lengths, tries and stems derive from it. The image is
// started only after the stems are counted, since they decide the size of its fixed part.
bool build_mbcs(Reference &ref, const Page &p, Image &img, const std::string &cs)
{
    uint16_t single[256];
    for (unsigned b = 0; b < 256; ++b)
        single[b] = ref.decode({static_cast<uint8_t>(b)});

    std::vector<std::vector<uint8_t>>        u2m(65536);
    std::map<uint8_t, std::map<size_t, int>> lengths; /* lead byte -> length -> count */
    for (unsigned c = 0; c < 65536; ++c) {
        std::vector<uint8_t> e = ref.encode(static_cast<uint16_t>(c));
        /* One-way mappings are kept towards the page; characters of three
         * bytes or more are also read back through these entries, so they
         * must convert back. */
        if (e.empty() || e.size() > 32 || (e.size() > 2 && ref.decode(e) != c))
            continue;
        u2m[c] = e;
        if (e.size() > 1)
            ++lengths[e[0]][e.size()];
    }
    /* Pairs read one way only are added from the pair probe. */
    std::map<uint8_t, Trie> tries;
    uint16_t                code_len[256];
    for (unsigned b = 0; b < 256; ++b) {
        // A lead byte has one length for all its characters, and being a character by itself takes
        // precedence over starting a longer one.
        code_len[b] = single[b] != UNDEF ? 1 : UNDEF;
        if (code_len[b] == 1 || lengths.count(static_cast<uint8_t>(b)) == 0)
            continue;
        size_t len = 0;
        int    most = 0;
        for (const auto &kv : lengths[static_cast<uint8_t>(b)])
            if (kv.second > most) {
                most = kv.second;
                len = kv.first;
            }
        code_len[b] = static_cast<uint16_t>(len);
        // With two bytes, all 256 trail bytes can simply be tried. For longer characters that
        // would multiply by 256 for each byte, so they are taken from the encode results below.
        if (len == 2) {
            for (unsigned b2 = 0; b2 < 256; ++b2) {
                uint16_t u = ref.decode({static_cast<uint8_t>(b), static_cast<uint8_t>(b2)});
                if (u != UNDEF)
                    tries[static_cast<uint8_t>(b)].next[static_cast<uint8_t>(b2)].ucs = u;
            }
        }
    }
    for (unsigned c = 0; c < 65536; ++c) {
        const std::vector<uint8_t> &e = u2m[c];
        if (e.size() < 2)
            continue;
        // A character whose length differs from the one chosen for its lead byte could not be read
        // back, so it becomes unmapped. This has to happen before the stems are collected, or
        // unused stems would take up records.
        if (e.size() != code_len[e[0]]) {
            u2m[c].clear();
            continue;
        }
        if (e.size() > 2) {
            Trie *t = &tries[e[0]];
            for (size_t k = 1; k < e.size(); ++k)
                t = &t->next[e[k]];
            t->ucs = static_cast<uint16_t>(c);
        }
    }

    /* Stems: the bytes before the last two; stem 0 is the empty stem. */
    std::map<std::vector<uint8_t>, uint16_t> stems;
    stems[{}] = 0;
    for (unsigned c = 0; c < 65536; ++c)
        if (u2m[c].size() > 2) {
            // For 8E A2 A1 A1 the stem is 8E A2 and the last two bytes, A1A1, go into the
            // character's own entry.
            std::vector<uint8_t> s(u2m[c].begin(), u2m[c].end() - 2);
            if (stems.count(s) == 0) {
                // The number is taken before the insertion. The empty stem already holds 0, so the
                // first new stem gets 1 and the numbers stay without gaps, as the record positions
                // require.
                uint16_t idx = static_cast<uint16_t>(stems.size());
                stems[s] = idx;
            }
        }
    header(img, p, 2164 + 32 * stems.size(), cs);
    for (const auto &kv : stems) {
        // Records are placed by stem number, not by map order, because the character rows refer to
        // stems by number.
        size_t rec = 2164 + 32 * static_cast<size_t>(kv.second);
        if (!kv.first.empty())
            memcpy(&img.bytes[rec], kv.first.data(), kv.first.size());
        img.put16(rec + 30, static_cast<uint16_t>(kv.first.size()));
    }
    // The slot at 1140 has two meanings, told apart by the length at 1652: for length 1 it holds
    // the character, for a longer one the unit offset of the lead byte's first trie row.
    for (unsigned b = 0; b < 256; ++b) {
        img.put16(1652 + 2 * b, code_len[b]);
        if (code_len[b] == 1)
            img.put16(1140 + 2 * b, single[b]);
    }
    uint16_t empty_row = 0;
    {
        // A row with count 0 and no entries, for lead bytes that have a length but no readable
        // characters. A reader then finds no match instead of following an undefined offset.
        uint16_t none[2] = {0, 0};
        empty_row = img.row(u16_row(none, 2));
    }
    for (unsigned b = 0; b < 256; ++b) {
        if (code_len[b] == 1)
            continue;
        uint16_t off = empty_row;
        if (code_len[b] != UNDEF && tries.count(static_cast<uint8_t>(b)) != 0)
            off = emit_trie(img, tries[static_cast<uint8_t>(b)], code_len[b] - 1);
        if (off == UNDEF)
            off = empty_row;
        if (code_len[b] == UNDEF)
            off = UNDEF;
        img.put16(1140 + 2 * b, off);
    }
    for (unsigned hi = 0; hi < 256; ++hi) {
        // Four bytes for each character: the stem number, then the last two page bytes as one
        // number, both little-endian.
        std::vector<uint8_t> row(1024);
        for (unsigned lo = 0; lo < 256; ++lo) {
            const std::vector<uint8_t> &e = u2m[(hi << 8) | lo];
            uint16_t                    stem = UNDEF;
            uint16_t                    code = UNDEF;
            if (e.size() == 1) {
                stem = 0;
                code = e[0];
            } else if (e.size() >= 2) {
                // Each stem was registered above, so this lookup adds none. A two-byte character
                // has the empty stem and gets 0, like a single byte.
                stem = stems[std::vector<uint8_t>(e.begin(), e.end() - 2)];
                code = static_cast<uint16_t>((e[e.size() - 2] << 8) | e.back());
                // Codes below 256 are how single bytes are written, so a character whose last byte
                // but one is zero would be mistaken for one.
                if (code < 256)
                    stem = code = UNDEF; /* not expressible */
            }
            row[4 * lo] = static_cast<uint8_t>(stem);
            row[4 * lo + 1] = static_cast<uint8_t>(stem >> 8);
            row[4 * lo + 2] = static_cast<uint8_t>(code);
            row[4 * lo + 3] = static_cast<uint8_t>(code >> 8);
        }
        img.put16(628 + 2 * hi, img.row(row));
    }
    return !img.overflow;
}

int write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // The data goes to a temporary file in the same directory and is renamed when complete, so a
    // failed run leaves an existing table untouched and readers don't meet a half-written one.
    std::string tmp = path + ".tmp";
    FILE       *fp = fopen(tmp.c_str(), "wb");
    if (fp == nullptr)
        return -1;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // The file is closed even after a short write. Buffered data may reach the disk only at this
    // point, so a failing fclose counts as a write error too.
    ok = (fclose(fp) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        return -1;
    }
    return 0;
}

int make_table(const std::string &dir, unsigned ccsid)
{
    const Page *p = nullptr;
    for (const Page &q : pages)
        if (q.ccsid == ccsid)
            p = &q;
    if (p == nullptr) {
        fprintf(stderr, "uconvgen: no page %u in the list\n", ccsid);
        return 1;
    }
    std::unique_ptr<Reference> ref;
    if (p->source == ICU)
        ref.reset(new IcuReference(p->ref_name));
    else
        ref.reset(new GlibcReference(p->ref_name));
    if (!ref->ok()) {
        printf("uconvgen: skipped %u: the reference does not offer %s\n", ccsid, p->ref_name);
        // A page the reference lacks is no error for the exit status, so one list of pages can be
        // used on systems with different converters. The same holds below for tables that don't
        // fit.
        return 0;
    }
    char cs[16];
    // At least three digits, as the built-in names have: 37 gives ZEL-037 and 1047 gives ZEL-1047.
    snprintf(cs, sizeof cs, "ZEL-%03u", ccsid);
    Image img;
    bool  ok = false;
    switch (p->cls) {
    case SBCS:
        ok = build_sbcs(*ref, *p, img, cs);
        break;
    case DBCS:
    case STATEFUL:
        ok = build_dbcs(*ref, *p, img, cs);
        break;
    case MBCS:
        ok = build_mbcs(*ref, *p, img, cs);
        break;
    }
    if (!ok) {
        printf("uconvgen: skipped %u: its rows do not fit the table format\n", ccsid);
        return 0;
    }
    // The total size is known only after the last row has been added, so this field is filled in
    // last.
    img.put32(0, static_cast<uint32_t>(img.bytes.size()));
    std::string sub = dir + "/uconvtab";
    // The results are ignored because an existing directory also makes mkdir fail; a real problem
    // shows up when the file is written. Only these two levels are created, not the parents of
    // dir.
    mkdir(dir.c_str(), 0755);
    mkdir(sub.c_str(), 0755);
    if (write_file(sub + "/" + cs, img.bytes) != 0) {
        fprintf(stderr, "uconvgen: cannot write %s/%s: %s\n", sub.c_str(), cs, strerror(errno));
        return 1;
    }
    return 0;
}

const char config_text[] =
    "# qelcpcs.cfg - code set names of code pages (CCSIDs).\n"
    "#\n"
    "# One entry per line: a CCSID in decimal, white space, a code set name.\n"
    "# A page without an entry is opened under its built-in name: UCS-2 for\n"
    "# 1200 and 13488, UTF-8 for 1208, ZEL-nnn (at least three digits) for\n"
    "# every other page; the conversion table of a name is uconvtab/<name>.\n"
    "# Lines beginning with '#' or white space are skipped.\n"
    "#\n"
    "# 850 ZEL-850\n";

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: uconvgen LOCALE_DIR CCSID... | uconvgen LOCALE_DIR --config\n");
        return 2;
    }
    std::string dir = argv[1];
    if (strcmp(argv[2], "--config") == 0) {
        mkdir(dir.c_str(), 0755);
        // The array's terminating zero byte is left out of the file.
        std::vector<uint8_t> text(config_text, config_text + sizeof config_text - 1);
        return write_file(dir + "/qelcpcs.cfg", text) == 0 ? 0 : 1;
    }
    int rc = 0;
    for (int i = 2; i < argc; ++i)
        rc |= make_table(dir, static_cast<unsigned>(strtoul(argv[i], nullptr, 10)));
    return rc;
}
