/*
 * iconvtest.h - helpers of the conversion tests: a private locale directory
 * with its code-set map, tiny conversion tables written byte by byte (laid
 * out here from the file format, independently of the table generator), and
 * small buffer helpers.
 */
#ifndef ICONVTEST_H
#define ICONVTEST_H

#include "config/qelyb.h"
#include "iconv/qeliconv.h"
#include "iconv/ybiconv.h"

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "testdir.h"

namespace iconvtest
{

typedef std::vector<uint8_t>  Bytes;
typedef std::vector<uint16_t> Units;

inline void WriteFile(const std::string &path, const Bytes &data)
{
    FILE *fp = fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << path;
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), fp), data.size());
    fclose(fp);
}

inline void WriteText(const std::string &path, const std::string &text)
{
    WriteFile(path, Bytes(text.begin(), text.end()));
}

/* A locale directory with a code-set map text and room for tables. */
struct LocaleDir {
    TestDir     tmp;
    std::string dir;

    explicit LocaleDir(const std::string &map_text = "# no entries\n")
    {
        dir = tmp.path();
        mkdir((dir + "/uconvtab").c_str(), 0700);
        WriteText(dir + "/qelcpcs.cfg", map_text);
    }
    void AddTable(const std::string &name, const Bytes &table) const
    {
        WriteFile(dir + "/uconvtab/" + name, table);
    }
};

/* ---- tiny tables, byte by byte -------------------------------------------------------- */

struct Table {
    Bytes b;

    explicit Table(size_t size) : b(size, 0) {}
    void u8(size_t off, uint8_t v) { b.at(off) = v; }
    void u16(size_t off, uint16_t v)
    {
        b.at(off) = static_cast<uint8_t>(v & 0xFF);
        b.at(off + 1) = static_cast<uint8_t>(v >> 8);
    }
    /* The common header: size, FE FF, version 1, release 0, class, subchar. */
    void header(uint16_t cls, const char *subchar)
    {
        uint32_t n = static_cast<uint32_t>(b.size());
        u16(0, static_cast<uint16_t>(n & 0xFFFF));
        u16(2, static_cast<uint16_t>(n >> 16));
        u8(4, 0xFE);
        u8(5, 0xFF);
        u8(6, 1);
        u8(7, 0);
        u16(78, cls);
        for (size_t i = 0; subchar[i] != '\0'; ++i)
            u8(82 + i, static_cast<uint8_t>(subchar[i]));
    }
};

/* Single-byte page: 0x41 A, 0x42 e-acute (U+00E9), 0x3F SUB (U+001A, which
 * really maps to undef_char 0x3F); nothing else. Rows: 0x0700 (unit 448) for
 * high byte 0, 0x0800 (unit 512) all-undefined for the rest. */
inline Bytes SbcsTable()
{
    Table t(0x0900);
    t.header(1, "\x3F");
    for (int hi = 0; hi < 256; ++hi)
        t.u16(628 + 2 * hi, hi == 0 ? 0x0700 / 4 : 0x0800 / 4);
    for (int i = 0; i < 256; ++i) {
        t.u8(0x0700 + i, 0x3F);
        t.u8(0x0800 + i, 0x3F);
        t.u16(1140 + 2 * i, 0xFFFF);
    }
    t.u8(0x0700 + 0x41, 0x41);
    t.u8(0x0700 + 0xE9, 0x42);
    t.u8(0x0700 + 0x1A, 0x3F);
    t.u16(1140 + 2 * 0x41, 0x0041);
    t.u16(1140 + 2 * 0x42, 0x00E9);
    t.u16(1140 + 2 * 0x3F, 0x001A);
    t.u16(1652, 0x001A); /* undef_uni */
    t.u8(1654, 0x3F);    /* undef_char */
    return t.b;
}

/* Double-byte page: 0x41 A one byte; 0x81 leads two-byte characters, 0x81
 * 0x40 is U+3042. Rows: 0x0900 U2M high byte 0x00, 0x0B00 U2M 0x30, 0x0D00
 * U2M undefined; 0x0F00 page row 0, 0x1100 page row 0x81, 0x1300 page row
 * undefined. */
inline Bytes DbcsTable()
{
    Table t(0x1500);
    t.header(2, "\xFC\xFC");
    for (int hi = 0; hi < 256; ++hi)
        t.u16(628 + 2 * hi, (hi == 0 ? 0x0900 : hi == 0x30 ? 0x0B00 : 0x0D00) / 4);
    for (int b = 0; b < 256; ++b) {
        t.u16(1140 + 2 * b, (b == 0 ? 0x0F00 : b == 0x81 ? 0x1100 : 0x1300) / 4);
        t.u16(1652 + 2 * b, b == 0x81 ? 2 : 1);
    }
    for (size_t off = 0x0900; off < 0x1500; ++off)
        t.u8(off, 0xFF);
    t.u8(0x0900 + 2 * 0x41, 0x00);
    t.u8(0x0900 + 2 * 0x41 + 1, 0x41);
    t.u8(0x0B00 + 2 * 0x42, 0x81);
    t.u8(0x0B00 + 2 * 0x42 + 1, 0x40);
    t.u16(0x0F00 + 2 * 0x41, 0x0041);
    t.u16(0x1100 + 2 * 0x40, 0x3042);
    return t.b;
}

/* Multi-byte page: 0x41 A; 0xA1 0xA1 U+3000 and 0xA1 0xA2 U+3001; 0x8F 0xA2
 * 0xB0 U+4E02 (stem 1 = 8F); every other first byte begins nothing. Stems at
 * 2164 (0: empty, 1: 8F). Rows from 0x08C0: page rows, then U2M rows. */
inline Bytes MbcsTable()
{
    Table t(0x1900);
    t.header(3, "\x1A");
    t.u8(2164 + 32 + 0, 0x8F); /* stem 1: the byte 8F */
    t.u16(2164 + 32 + 30, 1);
    for (int b = 0; b < 256; ++b) {
        t.u16(1652 + 2 * b, 0xFFFF);
        t.u16(1140 + 2 * b, 0xFFFF);
    }
    t.u16(1652 + 2 * 0x41, 1);
    t.u16(1140 + 2 * 0x41, 0x0041);
    /* 0xA1: row at 0x08C0 {2 slots from 0xA1: U+3000, U+3001} */
    t.u16(1652 + 2 * 0xA1, 2);
    t.u16(1140 + 2 * 0xA1, 0x08C0 / 4);
    t.u16(0x08C0, 2);
    t.u16(0x08C2, 0xA1);
    t.u16(0x08C4, 0x3000);
    t.u16(0x08C6, 0x3001);
    /* 0x8F: row at 0x08D0 {1 slot from 0xA2: row 0x08E0}, row 0x08E0 {1 slot
     * from 0xB0: U+4E02} */
    t.u16(1652 + 2 * 0x8F, 3);
    t.u16(1140 + 2 * 0x8F, 0x08D0 / 4);
    t.u16(0x08D0, 1);
    t.u16(0x08D2, 0xA2);
    t.u16(0x08D4, 0x08E0 / 4);
    t.u16(0x08E0, 1);
    t.u16(0x08E2, 0xB0);
    t.u16(0x08E4, 0x4E02);
    /* U2M rows of 256 {stem, code}: 0x0900 high byte 0, 0x0D00 high byte 0x30,
     * 0x1100 high byte 0x4E, 0x1500 undefined. */
    for (int hi = 0; hi < 256; ++hi)
        t.u16(628 + 2 * hi, (hi == 0      ? 0x0900
                             : hi == 0x30 ? 0x0D00
                             : hi == 0x4E ? 0x1100
                                          : 0x1500) /
                                4);
    for (size_t off = 0x0900; off < 0x1900; ++off)
        t.u8(off, 0xFF);
    auto entry = [&](size_t row, int lo, uint16_t stem, uint16_t code) {
        t.u16(row + 4 * lo, stem);
        t.u16(row + 4 * lo + 2, code);
    };
    entry(0x0900, 0x41, 0, 0x0041);
    entry(0x0D00, 0x00, 0, 0xA1A1);
    entry(0x0D00, 0x01, 0, 0xA1A2);
    entry(0x1100, 0x02, 1, 0xA2B0);
    return t.b;
}

/* Stateful EBCDIC page: single bytes 0x40 space, 0xC1 A, 0xC2 B; double-byte
 * 0x44 0x81 U+3042. Rows: 0x0680 U2M high byte 0, 0x08C0 U2M 0x30, 0x0A80 U2M
 * undefined, 0x0C80 page row 0, 0x0E80 page row 0x44, 0x1080 undefined. */
inline Bytes StatefulTable()
{
    Table t(0x1280);
    t.header(4, "\x3F");
    for (int hi = 0; hi < 256; ++hi)
        t.u16(628 + 2 * hi, (hi == 0 ? 0x0680 : hi == 0x30 ? 0x08C0 : 0x0A80) / 4);
    for (int b = 0; b < 256; ++b)
        t.u16(1140 + 2 * b, (b == 0 ? 0x0C80 : b == 0x44 ? 0x0E80 : 0x1080) / 4);
    for (size_t off = 0x0680; off < 0x1280; ++off)
        t.u8(off, 0xFF);
    auto code = [&](size_t row, int lo, uint8_t b1, uint8_t b2) {
        t.u8(row + 2 * lo, b1);
        t.u8(row + 2 * lo + 1, b2);
    };
    code(0x0680, 0x20, 0x00, 0x40);
    code(0x0680, 0x41, 0x00, 0xC1);
    code(0x0680, 0x42, 0x00, 0xC2);
    code(0x08C0, 0x42, 0x44, 0x81);
    t.u16(0x0C80 + 2 * 0x40, 0x0020);
    t.u16(0x0C80 + 2 * 0xC1, 0x0041);
    t.u16(0x0C80 + 2 * 0xC2, 0x0042);
    t.u16(0x0E80 + 2 * 0x81, 0x3042);
    return t.b;
}

/* ---- buffers ------------------------------------------------------------------------------ */

inline Bytes UnitsToBytes(const Units &u)
{
    Bytes b(u.size() * 2);
    if (!u.empty())
        memcpy(b.data(), u.data(), b.size());
    return b;
}

inline Units BytesToUnits(const Bytes &b)
{
    Units u(b.size() / 2);
    if (!u.empty())
        memcpy(u.data(), b.data(), u.size() * 2);
    return u;
}

/* One ybiconv call over in with an output buffer of cap bytes. */
struct Outcome {
    size_t rc;
    int    err; /* errno of a failed call, else 0 */
    Bytes  out;
    size_t consumed;
};

inline Outcome YbConvert(ybiconv_t cd, const Bytes &in, size_t cap = 256)
{
    Bytes       out(cap + 1);
    const char *ip = reinterpret_cast<const char *>(in.data());
    size_t      il = in.size();
    char       *op = reinterpret_cast<char *>(out.data());
    size_t      ol = cap;
    errno = 0;
    size_t rc = ybiconv(cd, &ip, &il, &op, &ol);
    int    err = rc == static_cast<size_t>(-1) ? errno : 0;
    out.resize(cap - ol);
    return {rc, err, out, in.size() - il};
}

/* The locale directory of the build's installation, with its tables. */
inline std::string InstalledLocaleDir()
{
    char buf[4096];
    QelYb_GetLocaleDir(buf, sizeof buf);
    return buf;
}

} // namespace iconvtest

#endif /* ICONVTEST_H */
