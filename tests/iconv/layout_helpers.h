/* Small helpers for the layout object tests. */
#ifndef TESTS_ICONV_LAYOUT_HELPERS_H
#define TESTS_ICONV_LAYOUT_HELPERS_H

#include "iconv/qellayout.h"

#include <errno.h>
#include <string>
#include <vector>

using U16 = std::vector<uint16_t>;

/* Destroys a layout object at the end of a scope. */
struct ObjectGuard {
    LayoutObject o;
    explicit ObjectGuard(LayoutObject x) : o(x) {}
    ~ObjectGuard()
    {
        if (o != nullptr)
            m_destroy_layout(o);
    }
};

/* Test text: upper-case letters stand for the Hebrew letters from U+05D0 on,
 * everything else is itself. */
inline U16 H(const std::string &s)
{
    U16 out;
    for (unsigned char c : s)
        out.push_back(c >= 'A' && c <= 'Z' ? (uint16_t)(0x05D0 + (c - 'A')) : (uint16_t)c);
    return out;
}

struct LayoutResult {
    int                        rc = 0;
    int                        err = 0;
    U16                        wide;  /* output of a UCS-2 page */
    std::string                bytes; /* output of a single-byte page */
    std::vector<size_t>        toTarget, toSource;
    std::vector<unsigned char> levels;
};

/* Runs one transformation with room for cap output characters, from *index
 * when an index is given. */
inline LayoutResult runLayout(LayoutObject o, const U16 *wide_in, const std::string *byte_in,
                              size_t cap, bool wide_out, size_t *index = nullptr)
{
    LayoutResult          r;
    size_t                n = wide_in ? wide_in->size() : byte_in->size();
    size_t                taken = index != nullptr && *index < n ? n - *index : 0;
    std::vector<uint16_t> wout(cap + 1, 0xDEAD);
    std::string           bout(cap + 1, '\x01');
    r.toTarget.assign(n, 99);
    r.toSource.assign(cap + 1, 99);
    r.levels.assign(n, 99);
    if (index != nullptr) {
        r.toTarget.resize(taken);
        r.levels.resize(taken);
    }
    size_t out_size = cap;
    void  *out = wide_out ? (void *)wout.data() : (void *)&bout[0];
    errno = 0;
    if (wide_in)
        r.rc = m_wtransform_layout(o, wide_in->data(), n, out, &out_size, r.toTarget.data(),
                                   r.toSource.data(), r.levels.data(), index);
    else
        r.rc = m_transform_layout(o, byte_in->data(), n, out, &out_size, r.toTarget.data(),
                                  r.toSource.data(), r.levels.data(), index);
    r.err = errno;
    if (out_size <= cap) {
        r.wide.assign(wout.begin(), wout.begin() + (long)out_size);
        r.bytes.assign(bout.begin(), bout.begin() + (long)out_size);
        r.toSource.resize(out_size);
    }
    return r;
}

#endif
