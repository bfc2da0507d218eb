/*
 * qelcsvsrsv.cpp - the server image (".srv"): a session written between two
 * requests and rebuilt in the next one.
 *
 * Layout below the seal, in this order: the head ("QSRV", version); the
 * session record's own fields; its connection (the server record, its
 * system parameters, its security id and condition text, its migration
 * servers with their own extras, its groups, its printers and, for a local
 * connection, yb_name and yb_cfg); the user (passwd: the keyed verifier of
 * the logon); the process's date information and its switches, shorthand
 * words, code page and GUI type (written for the record, never read back);
 * the user's groups in list order.
 */
#include "com/sr/qelcsvsri.h"
#include "sec/qelseckey.h"

#include <sodium.h>
#include <stdlib.h>
#include <string.h>

namespace
{

using namespace qelcsv;

#define ROW(T, f, k)                                                                               \
    CsImageRow                                                                                     \
    {                                                                                              \
        k, offsetof(T, f), sizeof(T::f)                                                            \
    }

const CsImageRow kSession[] = {
    ROW(CommonServerInternalServer, ServerName, CS_IROW_FIXED),
    ROW(CommonServerInternalServer, LoggedOn, CS_IROW_I8),
    ROW(CommonServerInternalServer, DataOptions, CS_IROW_I32),
    ROW(CommonServerInternalServer, DocAttributesCodepage, CS_IROW_I32),
};
static_assert(sizeof(CsvBool) == 1 && sizeof(uint32_t) == 4 && sizeof(int32_t) == 4,
              "the session rows' widths");

const char kTag[] = "QSRV";
const char kKind[] = "srv";

void sv_PutSwitches(CsImageWriter *w)
{
    CsImgPutU8(w, FoldersSupported);
    CsImgPutU8(w, NamedQueriesSupported);
    CsImgPutU8(w, AnnotationsSupported);
    CsImgPutU8(w, LogicalViewsSupported);
    CsImgPutU8(w, HitlistSortDuringSearchSupported);
    CsImgPutFixed(w, CharacterForDays, CSV_SHORTHAND_SIZE);
    CsImgPutU8(w, static_cast<uint8_t>(CharacterForDecimalPoint));
    CsImgPutFixed(w, CharacterForMonths, CSV_SHORTHAND_SIZE);
    CsImgPutU8(w, static_cast<uint8_t>(CharacterForThouSep));
    CsImgPutFixed(w, CharacterForToday, CSV_SHORTHAND_SIZE);
    CsImgPutFixed(w, CharacterForYears, CSV_SHORTHAND_SIZE);
    CsImgPutFixed(w, StringForLatest, CSV_SHORTHAND_SIZE);
    CsImgPutU32(w, static_cast<uint32_t>(GuiCodepage));
    CsImgPutU8(w, static_cast<uint8_t>(TypeOfGui));
}

/* Reads past the switches: the restoring process keeps its own. */
int sv_SkipSwitches(CsImageReader *r)
{
    uint8_t  b = 0;
    uint32_t u = 0;
    char     word[CSV_SHORTHAND_SIZE];
    for (int i = 0; i < 5; ++i)
        if (!CsImgGetU8(r, &b))
            return 0;
    return CsImgGetFixed(r, word, sizeof word) && CsImgGetU8(r, &b) &&
           CsImgGetFixed(r, word, sizeof word) && CsImgGetU8(r, &b) &&
           CsImgGetFixed(r, word, sizeof word) && CsImgGetFixed(r, word, sizeof word) &&
           CsImgGetFixed(r, word, sizeof word) && CsImgGetU32(r, &u) && CsImgGetU8(r, &b);
}

} // namespace

void CsImgWriteServer(CsImageWriter *w, const CommonServerInternalServer *pS)
{
    using qelcsv::DateInfo;
    CsImgPutHead(w, kTag);
    CsImgPutRows(w, pS, kSession, sizeof kSession / sizeof kSession[0]);
    CsImgPutArcServer(w, &pS->Server);
    CsImgPutArcUser(w, &pS->User, 1);
    CsImgPutArcDateInfo(w, &DateInfo);
    sv_PutSwitches(w);
    uint32_t n = 0;
    for (const CommonServerInternalClientGroup *g = pS->pClientGroupFirst; g != nullptr;
         g = g->pNext)
        if (g->pArcGroup != nullptr)
            ++n;
    CsImgPutU32(w, n);
    for (const CommonServerInternalClientGroup *g = pS->pClientGroupFirst; g != nullptr;
         g = g->pNext)
        if (g->pArcGroup != nullptr)
            CsImgPutArcGroup(w, g->pArcGroup);
}

CommonServerInternalServer *CsImgReadServer(const unsigned char *p, size_t len)
{
    CsImageReader r = {p, len, 0};
    if (!CsImgGetHead(&r, kTag))
        return nullptr;
    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    if (pS == nullptr)
        return nullptr;
    pS->UserServer.Reserved = pS;
    ArcDateInfo dates; /* read and dropped: the process keeps its own words */
    uint32_t    n = 0;
    bool        ok = CsImgGetRows(&r, pS, kSession, sizeof kSession / sizeof kSession[0]) &&
              pS->LoggedOn <= 1 && CsImgGetArcServer(&r, &pS->Server, 0) &&
              CsImgGetArcUser(&r, &pS->User) && CsImgGetArcDateInfo(&r, &dates) &&
              sv_SkipSwitches(&r) && CsImgGetCount(&r, &n, CS_IMAGE_MAX_GROUPS, 24);
    for (uint32_t i = 0; ok && i < n; ++i) {
        CommonServerInternalClientGroup *g = static_cast<CommonServerInternalClientGroup *>(
            calloc(1, sizeof(CommonServerInternalClientGroup)));
        if (g == nullptr) {
            ok = false;
            break;
        }
        if (pS->pClientGroupLast != nullptr)
            pS->pClientGroupLast->pNext = g;
        else
            pS->pClientGroupFirst = g;
        pS->pClientGroupLast = g;
        ++pS->NumClientGroups;
        g->pArcGroup = static_cast<ArcGroup *>(calloc(1, sizeof(ArcGroup)));
        ok = g->pArcGroup != nullptr && CsImgGetArcGroup(&r, g->pArcGroup);
    }
    /* Every byte belongs to the image: a longer one is not ours. */
    if (!ok || r.bad || r.left != 0) {
        CsFreeSessionRecord(pS);
        return nullptr;
    }
    if (pS->NumClientGroups > 0) {
        pS->ClientGroupsRetrieved = 1;
        pS->pClientGroupCurrent = pS->pClientGroupFirst;
    }
    return pS;
}

CsvImageRC CsvSaveServer(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                         unsigned char *pBuffer, size_t Size, size_t *pLength)
{
    return CsImgSaveSession(
        pCsvServer, nullptr, nullptr,
        [](CsImageWriter *w, const CommonServerInternalServer *pS, const void *) {
            CsImgWriteServer(w, pS);
        },
        pKey, kKind, pFileName, pBuffer, Size, pLength);
}

CsvImageRC CsvRestoreServer(const ArcKey *pKey, const char *pFileName, const unsigned char *pImage,
                            size_t Length, ArcIconvStartupHandle pIconvStartupHandle,
                            CsvServer **ppCsvServer)
{
    if (ppCsvServer == nullptr)
        return CSV_IMAGE_BAD_ARGS;
    *ppCsvServer = nullptr;
    /* The image makes the session: none is looked up. */
    CommonServerInternalServer *pS = nullptr;

    CsvImageRC rc = CsImgRestoreSession(
        nullptr, nullptr, nullptr,
        [](const unsigned char *p, size_t len, CommonServerInternalServer *, void *ctx) {
            auto **made = static_cast<CommonServerInternalServer **>(ctx);
            *made = CsImgReadServer(p, len);
            return *made != nullptr ? 1 : 0;
        },
        &pS, pKey, kKind, pFileName, pImage, Length);
    if (rc != CSV_IMAGE_OKAY)
        return rc;
    /* A local connection only to the directory this installation configures
     * for it. */
    if (pS->Server.con_info.type == ARC_CONNECT_TYPE_LOCAL &&
        !CsLocalConnectionConfigured(&pS->Server)) {
        CsFreeSessionRecord(pS);
        return CSV_IMAGE_REFUSED;
    }
    /* No handle given: the one client services started with. */
    CsRebindConnection(pS, &pS->Server,
                       pIconvStartupHandle != nullptr ? pIconvStartupHandle
                                                      : qelcsv::pIconvStartupHandle);
    pS->pSavedSubs = static_cast<SAVED_SUB *>(calloc(CSV_NUM_MSG_SUBS, sizeof(SAVED_SUB)));
    if (pS->pSavedSubs == nullptr) {
        CsFreeSessionRecord(pS);
        return CSV_IMAGE_MEMORY;
    }
    CsvBool logged_on = pS->LoggedOn;
    pS->LoggedOn = 0;
    CsFlagSet(&pS->LoggedOn, logged_on);
    CsFillUserInfo(&pS->User, &pS->UserInfo);
    CsListSession(pS);
    *ppCsvServer = &pS->UserServer;
    return CSV_IMAGE_OKAY;
}
