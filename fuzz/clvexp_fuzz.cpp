/* Find expressions from outside: random token lists (fields of any index,
 * numbers of any bit pattern, texts with any bytes, operators and operand
 * counts of any value, parser tokens of any type) evaluated on one fixed
 * line of a validated page, directly with a fixed day and through the
 * viewer's expression find. No list may read past the stack or a buffer,
 * leak, or run without bound.
 *
 * Input: tokens one after the other, each a kind byte (its value mod 5)
 * and its payload:
 *   0 field      a signed byte: FieldNum
 *   1 number     a signed byte, or (kind byte >= 128) 8 bytes of a double
 *   2 string     a length byte, then that many bytes (to the first NUL)
 *   3 operator   an operator byte (mod 64), a count byte (mod 7, less 1)
 *   4 other      a type byte: type 5 + (byte mod 11) */
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "com/clv/qelclv.h"
#include "com/clv/qelclvi.h"

namespace
{

/* Variable records (a 2-byte big-endian length, then the text): a page
 * header "HDR ..." and two data lines. */
std::string Record(const std::string &text)
{
    std::string r;
    r += static_cast<char>(text.size() >> 8);
    r += static_cast<char>(text.size() & 0xFF);
    return r + text;
}

const std::string kData = Record("HDR EXPRESSIONS") +
                          Record("ABC1231,234.50a;b;c12/27/26   42XYZ     END") +
                          Record("ZZZ999    0.00x    01/01/70    7abc     END");

long gPos = 0;

CsvBool MemFile(CsvDoc *, char request, long number, long *result, char *buffer)
{
    long size = static_cast<long>(kData.size());
    if (request == 'R') {
        long n = size - gPos < number ? size - gPos : number;
        memcpy(buffer, kData.data() + gPos, static_cast<size_t>(n));
        gPos += n;
        *result = n;
        return 1;
    }
    if (request == 'G') {
        *result = gPos;
        return 1;
    }
    if (request == 'S' && number >= 0 && number <= size) {
        gPos = number;
        return 1;
    }
    return 0;
}

CsvBool NoCodepage(CsvNum, ClvCodepageEntry **, long *)
{
    return 0;
}

struct Fixed {
    CsvDoc     csv{};
    CsvLDField fields[7] = {};
    ClvHandle  handle = nullptr;
    ClvDoc    *doc = nullptr;
};

Fixed *Open()
{
    static Fixed f;
    if (f.doc != nullptr)
        return &f;
    const int cols[7][2] = {{1, 6}, {7, 14}, {15, 19}, {20, 27}, {28, 32}, {33, 35}, {36, 40}};
    for (int i = 0; i < 7; ++i) {
        f.fields[i].StartCol = cols[i][0];
        f.fields[i].EndCol = cols[i][1];
    }
    f.csv.RecordFormat = 'V';
    f.csv.CarriageControl = 'N';
    f.csv.PrMode = 'N';
    f.csv.Codepage = 850;
    f.csv.NumLDFields = 7;
    f.csv.pLDFields = f.fields;
    f.csv.NumPageHeaderRows = 1;
    f.csv.HeaderValidationRow = 1;
    f.csv.HeaderValidationCol = 1;
    strcpy(f.csv.HeaderValidationValue, "HDR");
    f.csv.LogView.Overstrike = 'S';
    const int order[] = {1, 2, 3, 4, 5, 7};
    f.csv.LogView.NumLDFieldDisplayOrders = 6;
    for (int i = 0; i < 6; ++i)
        f.csv.LogView.LDFieldDisplayOrders[i] = order[i];
    if (!ClvInit(&f.handle, MemFile, NoCodepage, nullptr, nullptr, 0, CSV_LANGUAGE_OTHER, 850, 0,
                 nullptr))
        return nullptr;
    f.doc = ClvInitDoc(f.handle, &f.csv, 0);
    return f.doc != nullptr ? &f : nullptr;
}

struct Reader {
    const uint8_t *p;
    size_t         n, at = 0;
    uint8_t        Next() { return at < n ? p[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fixed *f = Open();
    if (f == nullptr)
        return 0;
    std::deque<CsvExpToken> tokens;
    std::deque<std::string> texts;
    Reader                  r{data, size};
    while (r.at < r.n && tokens.size() < qelclv::CLV_EXP_MAX_TOKENS + 8) {
        uint8_t     kind = r.Next();
        CsvExpToken t{};
        switch (kind % 5) {
        case 0:
            t.Type = CSV_EXP_TYPE_FIELD;
            t.FieldNum = static_cast<int8_t>(r.Next());
            break;
        case 1:
            t.Type = CSV_EXP_TYPE_NUMBER;
            if (kind >= 128) {
                uint8_t b[8];
                for (uint8_t &x : b)
                    x = r.Next();
                memcpy(&t.Number, b, sizeof t.Number);
            } else {
                t.Number = static_cast<int8_t>(r.Next());
            }
            break;
        case 2: {
            size_t len = r.Next();
            if (len > r.n - r.at)
                len = r.n - r.at;
            texts.emplace_back(reinterpret_cast<const char *>(r.p + r.at), len);
            r.at += len;
            t.Type = CSV_EXP_TYPE_STRING;
            t.pString = &texts.back()[0];
            break;
        }
        case 3:
            t.Type = CSV_EXP_TYPE_OPERATOR;
            t.Operator = static_cast<CsvExpOp>(r.Next() % 64);
            t.NumOperands = static_cast<int>(r.Next() % 7) - 1;
            break;
        default:
            t.Type = static_cast<CsvExpType>(5 + r.Next() % 11);
            break;
        }
        tokens.push_back(t);
    }
    if (tokens.empty())
        return 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        tokens[k].pPrev = k > 0 ? &tokens[k - 1] : nullptr;
        tokens[k].pNext = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
    }

    if (!ClvSetPage(f->doc, 0))
        return 0;
    const char *line = ClvGetLine(f->doc, 1, 0, 0, 0, 0, 0);
    if (line != nullptr) {
        qelclv::CommonLinedataValue *v = qelclv::ClvEvaluateExpression(
            qelclv::ClvPri(f->doc), &tokens.front(), line, 1, 20815 /* 2026-12-27 */);
        if (v != nullptr && v->Type != CSV_EXP_TYPE_NUMBER && strlen(v->pString) > 65536)
            __builtin_trap();
        qelclv::FreeValue(v);
    }
    long found = -1;
    ClvFindString(f->doc, 1, -1, 1, -1, &tokens.front(), 0, &found, 1);
    return 0;
}
