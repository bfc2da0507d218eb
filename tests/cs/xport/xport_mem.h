/*
 * xport_mem.h - an in-memory stream for the envelope tests: an ArcXDR whose
 * resv1 is a record-stream state (only its level fields are used) and whose
 * bytes go to and come from vectors.
 */
#ifndef QEL_TESTS_XPORT_MEM_H
#define QEL_TESTS_XPORT_MEM_H

#include <string.h>

#include <string>
#include <vector>

#include "cs/xport/qelxport.h"

struct XportMem {
    ArcXportXDR                xp; /* first: resv1 points here and at the whole */
    ArcXDR                     x;
    std::vector<unsigned char> out;
    std::vector<unsigned char> in;
    size_t                     pos = 0;

    ArcIconvCP cp = 0;

    /* cp 0: no conversion; else local cp to the UCS-2 wire page 13488
     * through the converters of startup. */
    explicit XportMem(ArcIconvStartupHandle startup = nullptr, ArcIconvCP local_cp = 0)
        : cp(local_cp)
    {
        memset(&xp, 0, sizeof xp);
        memset(&x, 0, sizeof x);
        ArcXDR_Create(&x, startup, cp, cp != 0 ? 13488 : 0);
        x.get_bytes = get;
        x.put_bytes = put;
        x.resv1 = this;
    }
    ~XportMem() { ArcXDR_Destroy(&x, cp); }
    XportMem(const XportMem &) = delete;
    XportMem &operator=(const XportMem &) = delete;

    ArcXDR *encode()
    {
        out.clear();
        x.x_op = ARCXDR_OP_ENCODE;
        return &x;
    }
    ArcXDR *decode(const std::vector<unsigned char> &data)
    {
        in = data;
        pos = 0;
        x.x_op = ARCXDR_OP_DECODE;
        return &x;
    }
    size_t remaining() const { return in.size() - pos; }

    /* The output as lower-case hex, 8 digits to a group. */
    std::string hex() const
    {
        static const char digits[] = "0123456789abcdef";
        std::string       s;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i != 0 && i % 4 == 0)
                s += ' ';
            s += digits[out[i] >> 4];
            s += digits[out[i] & 15];
        }
        return s;
    }

  private:
    static int get(ArcXDR *xdrs, char *addr, size_t cnt)
    {
        XportMem *m = static_cast<XportMem *>(xdrs->resv1);
        if (m->in.size() - m->pos < cnt)
            return 0;
        memcpy(addr, m->in.data() + m->pos, cnt);
        m->pos += cnt;
        return 1;
    }
    static int put(ArcXDR *xdrs, const char *addr, size_t cnt)
    {
        XportMem *m = static_cast<XportMem *>(xdrs->resv1);
        m->out.insert(m->out.end(), addr, addr + cnt);
        return 1;
    }
};

#endif /* QEL_TESTS_XPORT_MEM_H */
