/* Decodes a request or a response envelope (the first byte chooses which,
 * and the levels of the record stream); what decodes is released in free
 * mode. Document-query responses are typed by the sample group. */
#include "cs/rec/cs_samples.h"
#include "cs/xport/qelxportreq.h"
#include "cs/xport/xport_mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    XportMem m;
    m.xp.mod_2114 = data[0] & 1;
    m.xp.mod_2208 = (data[0] >> 1) & 1;
    m.xp.mod_2209 = (data[0] >> 2) & 1;
    m.xp.mod_2210 = (data[0] >> 3) & 1;
    m.xp.mod_2219 = (data[0] >> 4) & 1;
    m.xp.mod_7100 = (data[0] >> 5) & 1;
    std::vector<unsigned char> in(data + 1, data + size);
    if ((data[0] & 0x80) != 0) {
        ArcXPortRequest req;
        memset(&req, 0, sizeof req);
        ArcXPORTP_XDRRequest(m.decode(in), &req, 0);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &req);
    } else {
        /* As the driver does: the reader's group goes in before decoding;
         * an answer that is no document query must never use it. */
        ArcXPortResponse resp;
        memset(&resp, 0, sizeof resp);
        resp.parms.doc_query.appl_grp = samples::shared_appl_group();
        ArcXPORTP_XDRResponse(m.decode(in), &resp, 0);
        ArcXDR_Free(ArcXPORTP_XDRResponse, &resp);
    }
    return 0;
}
