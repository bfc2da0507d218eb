/*
 * xdr_mem.h - an in-memory byte sink and source for XDR streams, shared by
 * the tests, the fuzz targets and the benchmarks.
 *
 * XdrMem owns one ArcXDR whose get_bytes reads from an input span and whose
 * put_bytes appends to an output vector. Streams are made with code page 0
 * (no conversion) unless a test opens converters itself.
 */
#ifndef QEL_TESTS_XDR_MEM_H
#define QEL_TESTS_XDR_MEM_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "xdr/qelxdr.h"

struct XdrMem {
    ArcXDR                     x;
    std::vector<unsigned char> out;
    const unsigned char       *in = nullptr;
    size_t                     in_len = 0;
    size_t                     pos = 0;

    explicit XdrMem(uint32_t levels = 0)
    {
        memset(&x, 0, sizeof x);
        ArcXDR_Create(&x, nullptr, 0, 0);
        x.get_bytes = get;
        x.put_bytes = put;
        x.resv1 = this;
        x.resv3 = levels;
    }
    XdrMem(const XdrMem &) = delete;
    XdrMem &operator=(const XdrMem &) = delete;

    /* Switches to encoding into an empty output. */
    ArcXDR *encode()
    {
        out.clear();
        x.x_op = ARCXDR_OP_ENCODE;
        return &x;
    }
    /* Switches to decoding from data (which must outlive the decoding). */
    ArcXDR *decode(const unsigned char *data, size_t len)
    {
        in = data;
        in_len = len;
        pos = 0;
        x.x_op = ARCXDR_OP_DECODE;
        return &x;
    }
    ArcXDR *decode(const std::vector<unsigned char> &data)
    {
        return decode(data.data(), data.size());
    }
    /* Decodes what was last encoded (copied, so encoding may go on). */
    ArcXDR *decode_own()
    {
        saved = out;
        return decode(saved);
    }
    size_t remaining() const { return in_len - pos; }

  private:
    std::vector<unsigned char> saved;

    static int get(ArcXDR *xdrs, char *addr, size_t cnt)
    {
        XdrMem *m = static_cast<XdrMem *>(xdrs->resv1);
        if (m->in_len - m->pos < cnt)
            return 0;
        memcpy(addr, m->in + m->pos, cnt);
        m->pos += cnt;
        return 1;
    }
    static int put(ArcXDR *xdrs, const char *addr, size_t cnt)
    {
        XdrMem *m = static_cast<XdrMem *>(xdrs->resv1);
        m->out.insert(m->out.end(), addr, addr + cnt);
        return 1;
    }
};

#endif /* QEL_TESTS_XDR_MEM_H */
