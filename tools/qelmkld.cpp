/*
 * qelmkld.cpp - writes line-data files from a few lines of description,
 * for the viewer's fixtures and benchmark.
 *
 *   qelmkld <description> <output>          write the file
 *   qelmkld --check <description> <file>    exit 1 unless the file is what
 *                                           the description makes
 *   qelmkld --bench <output> <megabytes>    a large ANSI document, V format:
 *                                           pages of 60 lines, ASCII text
 *
 * Description lines (a '#' line is a comment; blank lines are skipped):
 *   format F <reclen> | V | S [<delimiter hex>]   (S without one: 0D0A)
 *   codepage <ccsid>        host text through ICU's converter "ibm-<ccsid>";
 *                           without it the text's bytes are written as is
 *   cc ansi | machine | none
 *   trc                     every record carries a TRC byte behind the control
 *   rec [<ctl>] [<trc>] |<text>
 *   repeat <count> [<ctl>] [<trc>] |<text>   (%n in the text: 1, 2, ...)
 *   bytes <hex>             raw bytes appended as they are
 * <ctl> is a quoted character ('1', ' '), converted like the text, or xHH, a
 * raw byte; <trc> is xHH. The text is UTF-8 and runs from the '|' to the end
 * of the line; \xHH in it is one raw byte, \\ a backslash. A stateful page
 * (930) converts each record on its own, so every record ends in the
 * single-byte state. F records are padded with the page's blank.
 *
 * The host bytes come from ICU, not from the viewer's own tables, so the
 * fixtures check the viewer against an outside reference.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace
{

struct LdSpec {
    char        format = 'V';
    int         reclen = 0;
    std::string delimiter = "\r\n";
    int         ccsid = 0;
    char        cc = 'N';
    bool        trc = false;
    UConverter *conv = nullptr;
    std::string out;
};

[[noreturn]] void Fail(int lineNo, const std::string &why)
{
    std::cerr << "qelmkld: line " << lineNo << ": " << why << "\n";
    exit(2);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool ParseHex(const std::string &h, std::string *bytes)
{
    if (h.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < h.size(); i += 2) {
        int a = HexDigit(h[i]), b = HexDigit(h[i + 1]);
        if (a < 0 || b < 0)
            return false;
        bytes->push_back(static_cast<char>(a * 16 + b));
    }
    return true;
}

/* UTF-8 text to host bytes through ICU (as is without a code page). */
std::string Convert(LdSpec &s, const std::string &utf8, int lineNo)
{
    if (s.conv == nullptr || utf8.empty())
        return utf8;
    UErrorCode         err = U_ZERO_ERROR;
    std::vector<UChar> u(utf8.size() * 2 + 4);
    int32_t            ulen = 0;
    u_strFromUTF8(u.data(), static_cast<int32_t>(u.size()), &ulen, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &err);
    if (U_FAILURE(err))
        Fail(lineNo, "text is not UTF-8");
    std::vector<char> b(static_cast<size_t>(ulen) * 4 + 8);
    ucnv_reset(s.conv);
    int32_t blen =
        ucnv_fromUChars(s.conv, b.data(), static_cast<int32_t>(b.size()), u.data(), ulen, &err);
    if (U_FAILURE(err))
        Fail(lineNo, std::string("conversion failed: ") + u_errorName(err));
    return std::string(b.data(), static_cast<size_t>(blen));
}

/* The text after '|': UTF-8 pieces converted, \xHH bytes kept raw. */
std::string TextBytes(LdSpec &s, const std::string &t, int lineNo)
{
    std::string out, piece;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\\') {
            piece += '\\';
            ++i;
        } else if (t[i] == '\\' && i + 3 < t.size() + 0 && t[i + 1] == 'x') {
            std::string raw;
            if (!ParseHex(t.substr(i + 2, 2), &raw))
                Fail(lineNo, "bad \\x escape");
            out += Convert(s, piece, lineNo);
            piece.clear();
            out += raw;
            i += 3;
        } else {
            piece += t[i];
        }
    }
    return out + Convert(s, piece, lineNo);
}

/* A control or TRC token: 'c' (converted) or xHH (raw). */
std::string ControlBytes(LdSpec &s, const std::string &tok, int lineNo)
{
    if (tok.size() == 3 && tok[0] == '\'' && tok[2] == '\'')
        return Convert(s, tok.substr(1, 1), lineNo);
    std::string raw;
    if (tok.size() == 3 && (tok[0] == 'x' || tok[0] == 'X') && ParseHex(tok.substr(1), &raw))
        return raw;
    Fail(lineNo, "bad control token " + tok);
}

void AddRecord(LdSpec &s, const std::string &record, int lineNo)
{
    switch (s.format) {
    case 'F': {
        if (static_cast<int>(record.size()) > s.reclen)
            Fail(lineNo, "record longer than the record length");
        std::string blank = s.conv != nullptr ? Convert(s, " ", lineNo) : " ";
        s.out += record;
        s.out.append(static_cast<size_t>(s.reclen) - record.size(), blank[0]);
        break;
    }
    case 'V':
        if (record.size() > 0xFFFF)
            Fail(lineNo, "record too long");
        s.out += static_cast<char>(record.size() >> 8);
        s.out += static_cast<char>(record.size() & 0xFF);
        s.out += record;
        break;
    default:
        s.out += record;
        s.out += s.delimiter;
        break;
    }
}

std::string Substitute(const std::string &t, int n)
{
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 'n') {
            out += std::to_string(n);
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

std::string Build(const std::string &descPath)
{
    std::ifstream in(descPath);
    if (!in) {
        std::cerr << "qelmkld: cannot read " << descPath << "\n";
        exit(2);
    }
    LdSpec      s;
    std::string line;
    int         lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t             bar = line.find('|');
        std::string        head = line.substr(0, bar);
        std::string        text = bar == std::string::npos ? "" : line.substr(bar + 1);
        std::istringstream ws(head);
        std::string        word;
        ws >> word;
        std::vector<std::string> args;
        for (std::string a; ws >> a;)
            args.push_back(a);
        if (word == "format") {
            if (args.empty() || args[0].size() != 1)
                Fail(lineNo, "format F <reclen> | V | S [<hex>]");
            s.format = args[0][0];
            if (s.format == 'F') {
                if (args.size() < 2 || (s.reclen = atoi(args[1].c_str())) <= 0)
                    Fail(lineNo, "format F needs a record length");
            } else if (s.format == 'S' && args.size() > 1) {
                s.delimiter.clear();
                if (!ParseHex(args[1], &s.delimiter))
                    Fail(lineNo, "bad delimiter");
            } else if (s.format != 'V' && s.format != 'S') {
                Fail(lineNo, "unknown format");
            }
        } else if (word == "codepage" && args.size() == 1) {
            s.ccsid = atoi(args[0].c_str());
            UErrorCode err = U_ZERO_ERROR;
            s.conv = ucnv_open(("ibm-" + args[0]).c_str(), &err);
            if (U_FAILURE(err))
                Fail(lineNo, "ICU has no converter ibm-" + args[0]);
        } else if (word == "cc" && args.size() == 1) {
            s.cc = args[0] == "ansi" ? 'A' : args[0] == "machine" ? 'M' : 'N';
        } else if (word == "trc") {
            s.trc = true;
        } else if (word == "bytes" && args.size() == 1) {
            if (!ParseHex(args[0], &s.out))
                Fail(lineNo, "bad hex bytes");
        } else if (word == "rec" || word == "repeat") {
            if (bar == std::string::npos)
                Fail(lineNo, "a record needs '|' before its text");
            int count = 1;
            if (word == "repeat") {
                if (args.empty() || (count = atoi(args[0].c_str())) <= 0)
                    Fail(lineNo, "repeat needs a count");
                args.erase(args.begin());
            }
            size_t need = (s.cc != 'N' ? 1 : 0) + (s.trc ? 1 : 0);
            /* A quoted blank control splits into two words: join them. */
            if (!args.empty() && args[0] == "'" && args.size() > 1 && args[1] == "'") {
                args[0] = "' '";
                args.erase(args.begin() + 1);
            }
            if (args.size() != need)
                Fail(lineNo, "wrong number of control tokens");
            for (int n = 1; n <= count; ++n) {
                std::string record;
                for (const std::string &a : args)
                    record += ControlBytes(s, a, lineNo);
                record += TextBytes(s, Substitute(text, n), lineNo);
                AddRecord(s, record, lineNo);
            }
        } else {
            Fail(lineNo, "unknown line: " + line);
        }
    }
    if (s.conv != nullptr)
        ucnv_close(s.conv);
    return s.out;
}

int WriteFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        std::cerr << "qelmkld: cannot write " << path << "\n";
        return 2;
    }
    return 0;
}

/* Pages of 60 records: '1' on the first, blank on the rest; each record
 * about 100 characters of report text. */
int Bench(const std::string &path, long megabytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::cerr << "qelmkld: cannot write " << path << "\n";
        return 2;
    }
    const long long want = static_cast<long long>(megabytes) * 1024 * 1024;
    long long       written = 0;
    long            rec = 0;
    char            text[160];
    while (written < want) {
        long          page = rec / 60 + 1, row = rec % 60;
        int           n = snprintf(text, sizeof text,
                                   "%c ACCOUNT %08ld   STATEMENT PAGE %6ld LINE %2ld   AMOUNT %12ld.%02ld   "
                                             "BALANCE %12ld.%02ld CR",
                         row == 0 ? '1' : ' ', rec * 7919 % 100000000, page, row + 1,
                                   rec * 31 % 1000000, rec % 100, rec * 17 % 10000000, rec % 97);
        unsigned char hdr[2] = {static_cast<unsigned char>(n >> 8),
                                static_cast<unsigned char>(n & 0xFF)};
        fwrite(hdr, 1, 2, f);
        fwrite(text, 1, static_cast<size_t>(n), f);
        written += n + 2;
        ++rec;
    }
    return fclose(f) == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--check") == 0) {
        std::string   made = Build(argv[2]);
        std::ifstream in(argv[3], std::ios::binary);
        std::string   have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::cerr << "qelmkld: cannot read " << argv[3] << "\n";
            return 2;
        }
        if (made != have) {
            std::cerr << "qelmkld: " << argv[3] << " differs from what " << argv[2] << " makes ("
                      << have.size() << " bytes, " << made.size() << " made)\n";
            return 1;
        }
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "--bench") == 0)
        return Bench(argv[2], atol(argv[3]));
    if (argc == 3)
        return WriteFile(argv[2], Build(argv[1]));
    std::cerr << "usage: qelmkld <description> <output>\n"
                 "       qelmkld --check <description> <file>\n"
                 "       qelmkld --bench <output> <megabytes>\n";
    return 2;
}
