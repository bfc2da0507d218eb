/*
 * clvtest.h - what the viewer's tests share: a document's data in memory
 * behind the file-request callback, a CsvDoc filled by hand, the checked-in
 * fixtures, and a page read back as text lines.
 */
#ifndef QEL_CLVTEST_H
#define QEL_CLVTEST_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/clv/qelclv.h"
#include "com/clv/qelclvi.h"
#include "config/qelyb.h"

namespace clvtest
{

/* The data of one document and the callback's read position. A request
 * number of FailAt (counting from 1) fails. */
struct MemData {
    std::string bytes;
    long        pos = 0;
    int         requests = 0;
    int         reads = 0;
    int         failAt = 0;
};

inline CsvBool MemFileRequest(CsvDoc *pDoc, char request, long number, long *result, char *buffer)
{
    auto *m = static_cast<MemData *>(pDoc->pUserData);
    if (m->failAt > 0 && ++m->requests == m->failAt)
        return 0;
    switch (request) {
    case 'R': {
        long n = static_cast<long>(m->bytes.size()) - m->pos;
        if (n > number)
            n = number;
        if (n < 0)
            n = 0;
        memcpy(buffer, m->bytes.data() + m->pos, static_cast<size_t>(n));
        m->pos += n;
        *result = n;
        ++m->reads;
        return 1;
    }
    case 'G':
        *result = m->pos;
        return 1;
    case 'S':
        if (number < 0 || number > static_cast<long>(m->bytes.size()))
            return 0;
        m->pos = number;
        return 1;
    default:
        return 0;
    }
}

inline CsvBool NoCodepage(CsvNum, ClvCodepageEntry **, long *)
{
    return 0;
}

/* A CsvDoc of the given record format and carriage control, ASCII data
 * (850), no fields, separate overstrike. */
inline CsvDoc MakeDoc(MemData *m, char format, char cc)
{
    CsvDoc d;
    memset(&d, 0, sizeof d);
    d.RecordFormat = format;
    d.CarriageControl = cc;
    d.PrMode = 'N';
    d.Codepage = 850;
    d.LogView.Overstrike = 'S';
    d.pUserData = m;
    return d;
}

inline std::string FixtureDir()
{
    return QEL_CLV_FIXTURES;
}

inline std::string ReadFixture(const std::string &name)
{
    std::ifstream in(FixtureDir() + "/" + name + ".ld", std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string LocaleDir()
{
    char buf[4096];
    QelYb_GetLocaleDir(buf, sizeof buf);
    return buf;
}

/* The lines of the current page with all options zero. */
inline std::vector<std::string> PageLines(ClvDoc *doc)
{
    std::vector<std::string> out;
    for (long i = 0;; ++i) {
        const char *t = ClvGetLine(doc, i, 0, 0, 0, 0, 0);
        if (t == nullptr)
            break;
        out.push_back(t);
    }
    return out;
}

/* A handle and a document over data in memory, closed at the end. */
struct Viewer {
    MemData   data;
    CsvDoc    csv;
    ClvHandle handle = nullptr;
    ClvDoc   *doc = nullptr;

    Viewer(const std::string &bytes, char format, char cc)
    {
        data.bytes = bytes;
        csv = MakeDoc(&data, format, cc);
    }
    ~Viewer()
    {
        if (handle != nullptr)
            ClvTerm(handle);
    }
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    bool Open(CsvPageNum limit = 0, ArcIconvStartupHandle iconv = nullptr, CsvNum gui = 850)
    {
        if (handle == nullptr && !ClvInit(&handle, MemFileRequest, NoCodepage, nullptr, nullptr, 0,
                                          CSV_LANGUAGE_OTHER, gui, iconv != nullptr, iconv))
            return false;
        doc = ClvInitDoc(handle, &csv, limit);
        return doc != nullptr;
    }
    std::vector<std::string> Page(CsvPageNum p)
    {
        EXPECT_TRUE(ClvSetPage(doc, p)) << "page " << p;
        return PageLines(doc);
    }
};

} // namespace clvtest

#endif /* QEL_CLVTEST_H */
