/*
 * The server half's request decoding and dispatch, without a socket: the
 * input is the byte stream a client would send (records of the wire), read
 * by the in-process variant of the server half (ArcXPORT_ServerSpecialInit)
 * and served request by request against a small local archive in the fuzz
 * target's own directory; what the server answers is dropped.
 *
 * The first byte chooses how the connection starts: bit 0x1 set, on a
 * session already logged on (so that every request code reaches its
 * operation); clear, before any logon (so that the logon rule and the
 * logon itself are what is tried).
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "cs/api/qelcsapi.h"
#include "cs/api/qelcsp.h"
#include "cs/srv/qelxportsrv.h"
#include "fuzz_workdir.h"
#include "iconv/qeliconv.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"

namespace
{

struct Input {
    const uint8_t *data;
    size_t         size;
    size_t         pos;
};

size_t FuzzRecv(void *com, char *buf, size_t len)
{
    Input *in = static_cast<Input *>(com);
    size_t n = in->size - in->pos < len ? in->size - in->pos : len;
    memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return n;
}

size_t FuzzSend(void *, const char *, size_t len)
{
    return len;
}

template <size_t N>
void Put(char (&dst)[N], const char *src)
{
    strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
}

/* The serving session over the archive: one administrator, "ADMIN" with
 * the password "secret". */
ArcServer *Session()
{
    static ArcServer *s = [] {
        std::string root = fuzzwork::Dir() + "/arch/";
        mkdir(root.c_str(), 0700);
        mkdir((root + "table").c_str(), 0700);
        fuzzwork::Write("arch/table/system.tbl", "[SYSTEM]\nCODEPAGE=819\nID=1\nCDID=1\nNID=1\n");
        ArcServer *t = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
        Put(t->name, "ARCHIVE");
        t->con_info.type = ARC_CONNECT_TYPE_LOCAL;
        std::string cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + root + "\n";
        t->con_info.u.local.yb_cfg = strdup(cfg.c_str());
        t->con_info.flags1 = ARC_FLAGS1_IN_SERVER;
        t->con_info.flags2 = ARC_FLAGS2_NO_ID_SWITCH;
        t->clnt_flags = ARC_CLIENT_ORDINARY;
        t->os_clnt.os = ARC_OS_LINUX_INTEL;
        t->os_srvr.os = ARC_OS_LINUX_INTEL;
        t->os_srvr.cp = 819;
        t->support = ARC_SUPPORT_LOCAL;
        ArcIconvStartupHandle startup = nullptr;
        ArcICONV_Startup(&startup, nullptr);
        t->iconv_startup_hndl = startup;
        ArcCSP_RegisterUpcalls();
        /* The archive's parameters and its administrator. */
        ArcSystem sys = {};
        sys.passwd_exp = -1;
        sys.sys_mask = 0x2;
        ArcUser admin = {};
        admin.uid = 1;
        Put(admin.userid, "ADMIN");
        ArcOS_crypt("secret", "ab", admin.passwd);
        admin.admin = 0xff;
        admin.last_pw_chng = 1;
        if (ArcDB_Startup(t) == ARCCS_OKAY) {
            if (ArcDB_Init(t) == ARCCS_OKAY) {
                ArcCS rc = ArcDB_SystemUpdate(t, &sys);
                if (rc == ARCCS_OKAY)
                    rc = ArcDB_UserAdd(t, &admin);
                ArcDB_Term(t, rc);
            }
            ArcDB_Shutdown(t);
        }
        /* The local subsystems stay started across the inputs. */
        ArcCS_InitSubSystem(t, ARCCS_SUBSYSTEM_DB);
        ArcCS_InitSubSystem(t, ARCCS_SUBSYSTEM_MSGS);
        ArcCS_InitSubSystem(t, ARCCS_SUBSYSTEM_SM);
        return t;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    ArcServer *s = Session();
    bool       logged_on = (data[0] & 1) != 0;
    if (logged_on && s->sec_id == nullptr &&
        ArcCS_ServerLogin(s, "ADMIN", "secret", nullptr) != ARCCS_OKAY)
        return 0;
    Input in = {data + 1, size - 1, 0};
    if (ArcXPORT_ServerSpecialInit(s, &in, 0, FuzzRecv, FuzzSend) != ARCCS_OKAY)
        return 0;
    ArcXPortPri *p = ArcXPORT_ServerPri(s);
    p->logged_on = logged_on && s->sec_id != nullptr ? 1 : 0;
    (void)ArcXPORT_ServerServe(s, nullptr);
    (void)ArcXPORT_ServerSpecialTerm(s);
    /* A logon the input made on a connection that starts without one ends
     * with it, as the host's connection would. */
    if (!logged_on && s->sec_id != nullptr)
        (void)ArcCS_ServerLogoff(s);
    return 0;
}
