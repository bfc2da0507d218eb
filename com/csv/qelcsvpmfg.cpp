/*
 * qelcsvpmfg.cpp - a named file of the server, fetched piece by piece.
 *
 * The caller's data callback is kept in the session for the length of the
 * call; a false answer cancels the running transfer through the session's
 * cancel, so the transfer ends with the cancel result. The file name is
 * checked by the client/server API (one path piece inside the archive).
 */
#include <string>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsid.h"

namespace
{

/* One piece of the file: handed to the caller's callback; the piece goes
 * back to the API (answers 1) whatever the callback said. After a false
 * answer the callback gets nothing more, even if pieces already on their way
 * still arrive before the cancel takes hold. */
int DataCallback(void *pri_cb, char *buf, size_t len)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    if (pS->pDataCallback != nullptr && !pS->pDataCallback(nullptr, buf, static_cast<long>(len))) {
        pS->pDataCallback = nullptr;
        CsvCancelOperation(&pS->UserServer);
    }
    return 1;
}

} // namespace

CsvRtn CsvGetFile(CsvServer *pCsvServer, const char *pName, CsvDataCB DataCBFunc)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    if (pName == nullptr || DataCBFunc == nullptr) {
        CsvRtn rc = CsOkay(pS);
        rc.RC = CSV_RC_MISC_ERROR;
        rc.Msg.ID = CSV_MSG_NO_MESSAGE;
        return rc;
    }
    std::string name = pName;
    pS->pDataCallback = DataCBFunc;
    void *saved = pS->Server.pri_cb;
    pS->Server.pri_cb = pS;
    CsOperationBegin(pS);
    ArcCS arc = ArcCS_FileGet(&pS->Server, &name[0], DataCallback);
    CsOperationEnd(pS);
    pS->Server.pri_cb = saved;
    pS->pDataCallback = nullptr;
    return CsConvertReturnCode(pS, arc, ACTIVITY_DOC_RETRIEVAL);
}
