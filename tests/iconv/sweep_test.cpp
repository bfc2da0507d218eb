/*
 * Every installed conversion table against the C library's iconv over its
 * whole repertoire: every BMP code point towards the page, and every byte,
 * byte pair (inside shift-out/shift-in for stateful pages) and longer
 * character back to UCS-2. Undefined on one side must be undefined on the
 * other.
 */
#include "iconvtest.h"

#include "iconv/ybiconv.h"

#include <iconv.h>

using namespace iconvtest;

namespace
{

enum Kind { SBCS, DBCS, MBCS, STATEFUL };

struct Page {
    unsigned    ccsid;
    const char *ref_name;
    Kind        kind;
};

const Page installed_pages[] = {
    {37, "IBM037", SBCS},       {273, "IBM273", SBCS},       {277, "IBM277", SBCS},
    {278, "IBM278", SBCS},      {280, "IBM280", SBCS},       {284, "IBM284", SBCS},
    {285, "IBM285", SBCS},      {297, "IBM297", SBCS},       {500, "IBM500", SBCS},
    {819, "ISO-8859-1", SBCS},  {850, "IBM850", SBCS},       {858, "IBM858", SBCS},
    {912, "ISO-8859-2", SBCS},  {915, "ISO-8859-5", SBCS},   {920, "ISO-8859-9", SBCS},
    {923, "ISO-8859-15", SBCS}, {1047, "IBM1047", SBCS},     {1140, "IBM1140", SBCS},
    {1141, "IBM1141", SBCS},    {1142, "IBM1142", SBCS},     {1143, "IBM1143", SBCS},
    {1144, "IBM1144", SBCS},    {1145, "IBM1145", SBCS},     {1146, "IBM1146", SBCS},
    {1147, "IBM1147", SBCS},    {1148, "IBM1148", SBCS},     {1250, "CP1250", SBCS},
    {1251, "CP1251", SBCS},     {1252, "CP1252", SBCS},      {1253, "CP1253", SBCS},
    {1254, "CP1254", SBCS},     {1255, "CP1255", SBCS},      {1256, "CP1256", SBCS},
    {420, "IBM420", SBCS},      {424, "IBM424", SBCS},       {856, "IBM856", SBCS},
    {862, "IBM862", SBCS},      {864, "IBM864", SBCS},       {916, "ISO-8859-8", SBCS},
    {1046, "IBM1046", SBCS},    {1089, "ISO-8859-6", SBCS},  {932, "IBM932", DBCS},
    {943, "IBM943", DBCS},      {954, "EUC-JP", MBCS},       {970, "EUC-KR", MBCS},
    {964, "EUC-TW", MBCS},      {1383, "EUC-CN", MBCS},      {930, "IBM930", STATEFUL},
    {939, "IBM939", STATEFUL},  {933, "IBM933", STATEFUL},   {935, "IBM935", STATEFUL},
    {937, "IBM937", STATEFUL},  {1390, "IBM1390", STATEFUL}, {1399, "IBM1399", STATEFUL},
};

const size_t FAIL = static_cast<size_t>(-1);

/* The bytes of one conversion followed by the closing reset, or none. */
struct Result {
    bool  ok;
    Bytes out;
    bool  operator==(const Result &o) const { return ok == o.ok && (!ok || out == o.out); }
};

Result Ours(ybiconv_t cd, const Bytes &in)
{
    ybiconv(cd, nullptr, nullptr, nullptr, nullptr);
    char        buf[64];
    const char *ip = reinterpret_cast<const char *>(in.data());
    size_t      il = in.size();
    char       *op = buf;
    size_t      ol = sizeof buf;
    if (ybiconv(cd, &ip, &il, &op, &ol) == FAIL || il != 0 ||
        ybiconv(cd, nullptr, nullptr, &op, &ol) == FAIL)
        return {false, {}};
    return {true, Bytes(buf, op)};
}

Result Theirs(iconv_t cd, const Bytes &in)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char   buf[64];
    char  *ip = reinterpret_cast<char *>(const_cast<uint8_t *>(in.data()));
    size_t il = in.size();
    char  *op = buf;
    size_t ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) == FAIL || il != 0 ||
        iconv(cd, nullptr, nullptr, &op, &ol) == FAIL)
        return {false, {}};
    return {true, Bytes(buf, op)};
}

/* Towards UCS-2 only a single unit counts as a mapping. */
Result OneUnit(Result r)
{
    if (r.ok && r.out.size() != 2)
        return {false, {}};
    return r;
}

std::string Hex(const Bytes &b)
{
    std::string s;
    char        x[4];
    for (uint8_t v : b) {
        snprintf(x, sizeof x, "%02X ", v);
        s += x;
    }
    return s;
}

class Sweep : public ::testing::TestWithParam<Page>
{
};

TEST_P(Sweep, MatchesTheReference)
{
    const Page &p = GetParam();
    char        name[32];
    snprintf(name, sizeof name, "ZEL-%03u", p.ccsid);
    std::string strict = std::string(name) + "@sub=no";

    ArcIconvStartupHandle h = nullptr;
    ASSERT_EQ(ArcICONV_Startup(&h, InstalledLocaleDir().c_str()), ARCICONV_OKAY);
    ybiconv_t to_page = ybiconv_open(h, strict.c_str(), "UCS-2", 'N');
    ybiconv_t to_ucs = ybiconv_open(h, "UCS-2", name, 'N');
    ASSERT_NE(to_page, YBICONV_NONE) << name;
    ASSERT_NE(to_ucs, YBICONV_NONE) << name;
    iconv_t ref_to_page = iconv_open(p.ref_name, "UCS-2LE");
    iconv_t ref_to_ucs = iconv_open("UCS-2LE", p.ref_name);
    ASSERT_NE(ref_to_page, reinterpret_cast<iconv_t>(-1));
    ASSERT_NE(ref_to_ucs, reinterpret_cast<iconv_t>(-1));

    int                mismatches = 0;
    std::vector<Bytes> longer;
    for (unsigned c = 0; c < 0x10000; ++c) {
        Bytes  in = UnitsToBytes({static_cast<uint16_t>(c)});
        Result ref = Theirs(ref_to_page, in);
        Result got = Ours(to_page, in);
        /* A character the reference writes as a sequence (a decomposed
         * presentation form) has no single-byte entry. */
        if (p.kind == SBCS && ref.ok && ref.out.size() > 1)
            ref = {false, {}};
        if (!(ref == got) && ++mismatches <= 5)
            ADD_FAILURE() << name << " U+" << std::hex << c << ": reference "
                          << (ref.ok ? Hex(ref.out) : "none") << ", ours "
                          << (got.ok ? Hex(got.out) : "none");
        if (p.kind == MBCS && ref.ok && ref.out.size() > 2)
            longer.push_back(ref.out);
    }

    std::vector<Bytes> probes;
    for (unsigned b = 0; b < 256; ++b)
        probes.push_back({static_cast<uint8_t>(b)});
    if (p.kind == DBCS || p.kind == MBCS)
        for (unsigned b1 = 0x80; b1 < 256; ++b1)
            for (unsigned b2 = 0; b2 < 256; ++b2)
                probes.push_back({static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)});
    if (p.kind == STATEFUL)
        for (unsigned b1 = 0x40; b1 < 256; ++b1)
            for (unsigned b2 = 0x40; b2 < 256; ++b2)
                probes.push_back({0x0E, static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), 0x0F});
    probes.insert(probes.end(), longer.begin(), longer.end());
    for (const Bytes &in : probes) {
        if (p.kind == STATEFUL && in.size() == 1 && (in[0] == 0x0E || in[0] == 0x0F))
            continue; /* a lone shift converts to nothing on both sides */
        Result ref = OneUnit(Theirs(ref_to_ucs, in));
        Result got = OneUnit(Ours(to_ucs, in));
        if (!(ref == got) && ++mismatches <= 10)
            ADD_FAILURE() << name << " bytes " << Hex(in) << ": reference "
                          << (ref.ok ? Hex(ref.out) : "none") << ", ours "
                          << (got.ok ? Hex(got.out) : "none");
    }
    EXPECT_EQ(mismatches, 0) << name;

    iconv_close(ref_to_page);
    iconv_close(ref_to_ucs);
    ybiconv_close(h, to_page);
    ybiconv_close(h, to_ucs);
    ArcICONV_Shutdown(h);
}

INSTANTIATE_TEST_SUITE_P(Installed, Sweep, ::testing::ValuesIn(installed_pages),
                         [](const ::testing::TestParamInfo<Page> &info) {
                             return "CCSID" + std::to_string(info.param.ccsid);
                         });

} // namespace
