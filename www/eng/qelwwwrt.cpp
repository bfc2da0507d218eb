/*
 * qelwwwrt.cpp - the retrieve action: finds the hit, hands AFP and line
 * data to a viewer page where the view options say so, takes the document
 * from the cache files or fetches it (spilling a large one to a temporary
 * file), prepares it for text mode, collects the resources, stores the
 * cache files and hands everything to the output selection
 * (qelwwwro.cpp).
 */
#include "qelwwwrt.h"
#include "qelwwwrti.h"

#include "qelcomm.h"
#include "qelhtml.h"
#include "qelutilap.h"
#include "qelwwweng.h"

#include "www/base/qelbas64.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"
#include "www/base/qelutilst.h"
#include "www/base/qelutlcv.h"

#include "os/qelos.h"
#include "qelbuild.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Answers a request for one document by running fixed steps over a QELWWW_RETRIEVE record that
// lives for the call, while the document bytes (pDocData) and the open document (csv.pDoc) hang on
// the SESSION. The hit comes first, because its type decides viewer page, text mode and
// compression. A cache copy then replaces the fetch and the preparation, and the permission test
// stands between the cache lookup and the delivery. Helpers that fail put out their own messages
// and clean up as they go, so the caller mostly just returns 1. Saving to the cache must come
// before the delivery, which releases the data.
#define RT_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

// Tears down in order of dependence: the folder is closed while its server is still logged on,
// then the connection is dropped. The pointers are cleared as it goes, so a second call finds
// nothing left to do.
void QelWWWP_Release(SESSION *s)
{
    // With bExtNoHTML set the folder and connection stay open and the pointers stay valid, so
    // callers must not assume that they are null afterwards.
    if (s->bExtNoHTML)
        return;
    if (s->csv.pServer != nullptr && s->csv.pFolder != nullptr)
        CsvCloseFolder(s->csv.pServer, s->csv.pFolder, 1);
    s->csv.pFolder = nullptr;
    // Only the pointer is dropped here. A caller that still has an open document closes it first,
    // as QelWWWP_OpenDoc does.
    s->csv.pDoc = nullptr;
    if (s->csv.pServer != nullptr)
        CsvLogoff(s->csv.pServer, 1);
    s->csv.pServer = nullptr;
}

void QelWWWP_FreeData(SESSION *s)
{
    // Pointer and size are reset together, so calling this twice, or with no data, is harmless.
    free(s->pDocData);
    s->pDocData = nullptr;
    s->DocDataSize = 0;
}

namespace
{

/* Replaces the document data by a new buffer of the same bytes as text. */
void rt_SetData(SESSION *s, char *data, size_t size)
{
    // The session takes over the new buffer, which must come from malloc because it is later
    // released with free. The old buffer goes first, so data must not point into it.
    free(s->pDocData);
    s->pDocData = data;
    s->DocDataSize = static_cast<long>(size);
}

// Changes the compression of the session's data from one letter to another. On failure the old
// buffer stays in place in its old form, and the caller has to correct doc_comp to match.
bool rt_Recompress(SESSION *s, ArcCompressType from, ArcCompressType to)
{
    // Equal letters or no data count as success, so callers need not test for either.
    if (from == to || s->pDocData == nullptr)
        return true;
    char  *out = nullptr;
    size_t out_size = 0;
    if (!CS_CompressData(s->pDocData, static_cast<size_t>(s->DocDataSize), from, to, &out,
                         &out_size))
        return false;
    rt_SetData(s, out, out_size);
    return true;
}

/* The document id as the request's "_d" for a viewer page: URL-encoded,
 * then Base64 with EncryptURL; Parse::addItem decodes it again. */
void rt_AddDocParam(CONFIG *c, SESSION *s, const std::string &link_id)
{
    // URL encoding can turn one byte into three characters (%XX), plus the final zero: an id of 10
    // bytes needs at most 31.
    std::vector<char> url(3 * link_id.size() + 1);
    URLize(c, s, link_id.c_str(), url.data(), 1);
    std::string value = url.data();
    if (s->bEncryptURL && c->pBase64 != nullptr) {
        char *b = c->pBase64->encode(value.c_str());
        value = b != nullptr ? b : "";
        free(b);
    }
    // addItem is handed a writable, zero-terminated copy rather than the string's own constant
    // text.
    std::vector<char> v(value.begin(), value.end());
    v.push_back('\0');
    s->pQueryList->addItem("_d", v.data());
}

/* UseApplet of the AFP-to-HTML converter for the hit, read afresh. */
bool rt_UseApplet(CONFIG *c, CsvHit *hit)
{
    char file[QELWWW_PATH_SIZE] = "";
    ArcPROF_BufferGetPrivateProfileString("afp2html", "ConfigFile", "", file, 4096, c->pIniFileBuf);
    std::string path = file;
    // A path that does not start with '/' is taken relative to szCgiDir. The two are joined as
    // they are, with no separator added.
    if (!path.empty() && path[0] != '/')
        path = std::string(c->szCgiDir) + path;
    char *ag = nullptr, *appl = nullptr;
    CsvGetApplGroupAndApplNames(hit, &ag, &appl);
    // The section name is application group and application joined by '-': group "INV" and
    // application "BILL" read section [INV-BILL]. A missing name counts as empty text.
    std::string section =
        std::string(ag != nullptr ? ag : "") + "-" + (appl != nullptr ? appl : "");
    char v[256] = "";
    // The default "z" marks a key that is absent, which an empty default could not tell from an
    // empty value. Only then is [default] asked, and if that has no key either the answer is TRUE.
    // Any value other than TRUE, such as "1", turns the applet off.
    ArcPROF_GetPrivateProfileString(section.c_str(), "UseApplet", "z", v, sizeof v, path.c_str());
    if (strcmp(v, "z") == 0)
        ArcPROF_GetPrivateProfileString("default", "UseApplet", "TRUE", v, sizeof v, path.c_str());
    return ArcOS_stricmp(v, "TRUE") == 0;
}

/* Step 4 without a document id: the first hit of a search with the
 * request's values of the query criteria and their default operators. */
CsvHit *rt_SearchFirst(CONFIG *c, SESSION *s, std::string *id)
{
    CsvServer               *server = s->csv.pServer;
    CsvFolder               *f = s->csv.pFolder;
    // Sized in full before the loop, because the criteria keep raw pointers into these strings
    // until the search is over; growing the vector on the way could move them.
    std::vector<std::string> values(CSV_MAX_CRIT);
    for (CsvNum q = 0; q < f->NumQueryCrit && q < CSV_MAX_CRIT; ++q) {
        CsvNum   i = f->QueryOrder[q];
        CsvCrit &cr = f->Crit[i];
        // The request gives one value for each criterion, and the second search value is set to
        // null below. An operator that needs a range is therefore replaced by EQUAL.
        cr.SearchOperator =
            cr.DefSearchOperator == CSV_OP_BETWEEN || cr.DefSearchOperator == CSV_OP_NOT_BETWEEN
                ? CSV_OP_EQUAL
                : cr.DefSearchOperator;
        const char *name = CsvGetCritName(f, i);
        char       *v =
            name != nullptr && s->pQueryList != nullptr ? s->pQueryList->getItem(name) : nullptr;
        // A criterion that the request does not name is searched with an empty text, not a null
        // pointer.
        values[q] = v != nullptr ? v : "";
        free(v);
        cr.pSearchValue[0] = &values[q][0];
        cr.pSearchValue[1] = nullptr;
        cr.pSearchSegment = nullptr;
    }
    CsvInvlSearchInfo invalid{};
    CsvRtn rtn = CsvSearchFolder(server, f, s->bOrSearchCriteria ? 1 : 0, 0, nullptr, nullptr,
                                 nullptr, &invalid);
    // The strings end with this function but the folder lives on, so the pointers are taken out of
    // the criteria before any return.
    for (CsvNum i = 0; i < f->NumCrit; ++i)
        f->Crit[i].pSearchValue[0] = f->Crit[i].pSearchValue[1] = nullptr;
    // A cancelled search is not treated as an error: hits found so far are used, and the test
    // below deals with there being none.
    if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_CANCEL) {
        DisplayMsg(c, s, rtn);
        QelWWWP_Release(s);
        return nullptr;
    }
    if (CsvGetNumHits(server, f) == 0) {
        CmGuiIssueMessage(c, s, 0, QELWWW_ROW_NO_DOCS, 0, nullptr);
        QelWWWP_Release(s);
        return nullptr;
    }
    CsvHit           *hit = CsvGetFirstHit(server, f);
    // The first call, without a buffer, only yields the size; the second one fills the buffer. One
    // byte more, preset to zero, ends the text, and a size of 0 or less gives an empty id.
    int               size = CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, nullptr,
                                  s->bAddFieldsToDocid ? 1 : 0);
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    if (size > 0)
        CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, buf.data(),
                           s->bAddFieldsToDocid ? 1 : 0);
    *id = buf.data();
    return hit;
}

} // namespace

bool QelWWWP_OpenDoc(CONFIG *c, SESSION *s, QELWWW_RETRIEVE &w)
{
    CsvServer *server = s->csv.pServer;
    CsvFolder *f = s->csv.pFolder;
    bool       large = CsvIsHitForLargeObjectDoc(w.hit) != 0;
    // The stored compression is kept only for a small document that is fetched anew outside text
    // mode, since its bytes can go on unchanged. Text conversion needs plain bytes, and
    // QelWWWP_PrepareDoc expects a large document uncompressed as well.
    CsvSetDataRetrievalOptions(server, CSV_DATA_OPTION_KEEP_COMPRESSION,
                               !w.restored && !large && !s->bAscii ? 1 : 0);
    free(s->pTmpFile);
    s->pTmpFile = nullptr;
    s->FileError = 0;
    s->DataWrittenToFile = 0;
    DATA_CALLBACK_CONTEXT ctx = {c, s};
    CsvRtn                rtn{};
    // Preset to a failure, so that a session without server or folder takes the same error path as
    // a failed open.
    rtn.RC = CSV_RC_DOC_UNAVAILABLE;
    if (server != nullptr && f != nullptr) {
        // The callback reaches CONFIG and SESSION through this pointer. It names a local variable,
        // so it is cleared again right after the call.
        f->pUserData = &ctx;
        bool afp = w.hit_type == 'A' || w.hit_type == 'C';
        // AFP in text mode is flagged to the open call here, because QelWWWP_PrepareDoc converts
        // only types 'L' and 'S' itself.
        rtn = CsvOpenDoc(server, f, w.hit, &s->csv.pDoc, w.restored ? 1 : 0,
                         afp && s->bAscii ? 1 : 0, DataCallback, nullptr);
        f->pUserData = nullptr;
    }
    /* Gives back what the callbacks collected: the temporary file read
     * back whole, then removed whatever happened. */
    std::string tmp = s->pTmpFile != nullptr ? s->pTmpFile : "";
    // Taken before the calls below, any of which may change errno.
    int         file_errno = errno;
    bool        file_error = s->FileError != 0;
    // The two branches make sure Util_EndDataTransfer runs exactly once. After a good open its
    // failure counts as a file error; after a failed open its result is ignored, because the
    // request has failed anyway.
    if (rtn.RC == CSV_RC_OKAY && Util_EndDataTransfer(c, s, 0) != 0)
        file_error = true;
    else if (rtn.RC != CSV_RC_OKAY)
        Util_EndDataTransfer(c, s, 0);
    if (rtn.RC != CSV_RC_OKAY || file_error) {
        /* Row 169 names a file only when a file step failed; any other
         * failure shows its own message alone. */
        if (file_error) {
            int        err = file_errno;
            CsvMsgData d[2] = {
                {const_cast<char *>(tmp.empty() ? "qelwww" : tmp.c_str()), CSV_STRING},
                {&err, CSV_INT}};
            CmGuiIssueMessage(c, s, 0, QELWWW_ROW_CREATE_FILE, 0, d);
        }
        if (rtn.RC != CSV_RC_OKAY)
            DisplayMsg(c, s, rtn);
        // A failed transfer can still leave a document open. It is closed before QelWWWP_Release
        // closes the folder it belongs to.
        if (s->csv.pDoc != nullptr) {
            CsvCloseDoc(s->csv.pDoc);
            s->csv.pDoc = nullptr;
        }
        QelWWWP_FreeData(s);
        QelWWWP_Release(s);
        return false;
    }
    if (s->csv.pDoc->LogView.Overstrike == 'F')
        s->csv.pDoc->LogView.Overstrike = 'M';
    return true;
}

bool QelWWWP_PrepareDoc(CONFIG *c, SESSION *s, QELWWW_RETRIEVE &w)
{
    CsvServer *server = s->csv.pServer;
    bool       large = CsvIsHitForLargeObjectDoc(w.hit) != 0;
    // Undoes the option set by QelWWWP_OpenDoc, under the same condition, so that later fetches on
    // this connection arrive uncompressed. The restored case needs no test, as this function is
    // not called then.
    if (!large && !s->bAscii)
        CsvSetDataRetrievalOptions(server, CSV_DATA_OPTION_KEEP_COMPRESSION, 0);
    unsigned char res_comp = 'N', doc_comp = 'N';
    // For a small document outside text mode this letter describes the bytes as they are. For a
    // large one the bytes are still plain, and the letter is the form they are compressed to
    // below.
    CsvGetCompressionTypes(s->csv.pDoc, &res_comp, &doc_comp);
    w.doc_comp = doc_comp;
    // Text mode sets its own letter, whatever the document was stored with.
    if (s->bAscii)
        w.doc_comp = 'O';
    char type = static_cast<char>(s->csv.pDoc->Type);
    // The order matters: line data becomes text, the text becomes UTF-8, and only then is it
    // compressed, since both conversions work on plain bytes.
    if ((type == 'L' || type == 'S') && s->bAscii) {
        char  *text = nullptr;
        size_t text_len = 0;
        if (Util_ConvertLineToAscii(c, s, s->csv.pDoc, s->pDocData,
                                    static_cast<size_t>(s->DocDataSize), &text, &text_len) != 0) {
            CmGuiIssueMessage(c, s, 1, QELWWW_ROW_CONVERT, 0, nullptr);
            QelWWWP_FreeData(s);
            QelWWWP_Release(s);
            return false;
        }
        rt_SetData(s, text, text_len);
    }
    if ((large && w.doc_comp != 'N' && w.doc_comp != 'D') || s->bAscii) {
        if (s->bAscii && s->pDocData != nullptr) {
            /* The text goes out as UTF-8 (converted in memory; a failed
             * conversion keeps it as it was). */
            char  *utf8 = nullptr;
            size_t len = 0;
            if (Util_Convert(s, static_cast<uint32_t>(QelWWW_Codepage(c, s)), 1208, s->pDocData,
                             static_cast<size_t>(s->DocDataSize), &utf8, &len) == ARCICONV_OKAY &&
                utf8 != nullptr)
                rt_SetData(s, utf8, len);
            else
                free(utf8);
        }
        // A failed compression leaves the plain bytes in place, so the letter has to go back to
        // 'N' or they would later be uncompressed by mistake.
        if (!rt_Recompress(s, 'N', w.doc_comp))
            w.doc_comp = 'N';
    }
    if (type == 'E') {
        // The index is made from plain data, so the mail is uncompressed, indexed and then
        // compressed again to the same letter. If uncompressing fails, the whole block is skipped
        // and the data stays as it was, without an index.
        if (rt_Recompress(s, w.doc_comp, 'N')) {
            if (!s->bAscii) {
                long  len = 0;
                char *index = Util_RunQelemail(c, s, &len);
                if (index == nullptr) {
                    // Read at once, before building the message can change errno.
                    int        err = errno;
                    CsvMsgData d[2] = {{const_cast<char *>(QEL_QELEMAIL), CSV_STRING},
                                       {&err, CSV_INT}};
                    CmGuiIssueMessage(c, s, 1, QELWWW_ROW_EXEC, 0, d);
                    QelWWWP_FreeData(s);
                    QelWWWP_Release(s);
                    return false;
                }
                w.email_index.assign(index, static_cast<size_t>(len));
                free(index);
            }
            if (!rt_Recompress(s, 'N', w.doc_comp))
                w.doc_comp = 'N';
        }
    }
    return true;
}

bool QelWWWP_Resources(CONFIG *c, SESSION *s, QELWWW_RETRIEVE &w)
{
    CsvDoc *doc = s->csv.pDoc;
    char    type = static_cast<char>(doc->Type);
    // Types 'A' and 'C' need their resources only outside text mode, type 'M' in either mode. For
    // the rest res stays empty and the step succeeds.
    if (!(((type == 'A' || type == 'C') && !s->bAscii) || type == 'M') || !doc->RequiresResGrp)
        return true;
    std::mutex                  *m = static_cast<std::mutex *>(c->resource_mutex);
    std::unique_lock<std::mutex> lock;
    // Held until the function returns, even during a fetch from the server. Otherwise two requests
    // could both find the group without a copy, and the second would overwrite the pointer to the
    // first one's copy. Without a mutex the code runs unlocked.
    if (m != nullptr)
        lock = std::unique_lock<std::mutex>(*m);
    // Resources are looked for in three places: a copy already attached to the group, then the
    // cache files, then the server. This branch covers the last two.
    if (doc->pResGrp == nullptr || doc->pResGrp->pUserData == nullptr) {
        char           *data = nullptr;
        size_t          size = 0;
        ArcCompressType comp = 'N';
        CS_RestoreCacheFiles(c, s, w.cache_key.c_str(), s->csv.pServer, w.hit, nullptr, nullptr,
                             nullptr, &data, &size, &comp);
        if (data != nullptr) {
            // Nothing was fetched from the server, so the document may have no group yet; one is
            // needed to attach the copy below.
            CsvAllocateResGrp(doc);
            w.res_from_cache = true;
        } else {
            // Resources are fetched in their stored compression, whose letter is read below into
            // comp. The option is switched off again afterwards so that it does not affect other
            // fetches.
            CsvSetDataRetrievalOptions(s->csv.pServer, CSV_DATA_OPTION_KEEP_COMPRESSION, 1);
            RESOURCE_GROUP collect{};
            // The callback collects into this local record, so the pointer is cleared right after
            // the call. The collected buffer belongs to this function, which frees it on both the
            // error and the normal path.
            s->csv.pFolder->pUserData = &collect;
            CsvRtn rtn = CsvGetResGrp(doc, ResourceDataCallback, nullptr);
            s->csv.pFolder->pUserData = nullptr;
            data = collect.pData;
            size = collect.ulSize;
            if (rtn.RC != CSV_RC_OKAY) {
                free(data);
                DisplayMsg(c, s, rtn);
                QelWWWP_Release(s);
                return false;
            }
            CsvSetDataRetrievalOptions(s->csv.pServer, CSV_DATA_OPTION_KEEP_COMPRESSION, 0);
            unsigned char res_comp = 'N', doc_comp = 'N';
            CsvGetCompressionTypes(doc, &res_comp, &doc_comp);
            comp = res_comp;
        }
        w.res.assign(data != nullptr ? data : "", size);
        w.res_comp = comp;
        if (doc->pResGrp != nullptr) {
            // Attaches a second copy for later requests. If memory runs out, the group simply
            // stays without one and the next request looks again; this request already has its own
            // bytes in w.res.
            RESOURCE_GROUP *g = static_cast<RESOURCE_GROUP *>(calloc(1, sizeof(RESOURCE_GROUP)));
            if (g != nullptr) {
                // At least one byte is asked for, since malloc(0) may return null, which would
                // look like a failure.
                g->pData = static_cast<char *>(malloc(size > 0 ? size : 1));
                if (g->pData != nullptr) {
                    if (size > 0)
                        memcpy(g->pData, data, size);
                    g->ulSize = size;
                    g->compType = comp;
                    doc->pResGrp->pUserData = g;
                } else {
                    free(g);
                }
            }
        }
        free(data);
        return true;
    }
    RESOURCE_GROUP *g = static_cast<RESOURCE_GROUP *>(doc->pResGrp->pUserData);
    // Copied while the lock is still held, so the record does not depend on the shared group
    // afterwards.
    w.res.assign(g->pData != nullptr ? g->pData : "", g->ulSize);
    w.res_comp = g->compType;
    // Also set for a copy found in memory: it keeps the caller from writing the resource cache
    // file again.
    w.res_from_cache = true;
    return true;
}

bool QelWWWP_FindHit(CONFIG *c, SESSION *s, QELWWW_RETRIEVE &w, bool *from_id)
{
    /* A returning id must carry this server's signature; nothing is looked
     * up or asked before that holds. */
    Parse *q = s->pQueryList;
    char  *given = q->getItemN("_d", "_docid", s->bEncryptURL);
    *from_id = given != nullptr;
    if (given != nullptr) {
        std::string signed_id = given;
        // The check cuts the signature off given in place, which is why the full text was copied
        // to signed_id first; links to the viewer pages need it whole.
        if (!QelWWW_CheckDocId(c, s, given)) {
            RT_LOG(c, "document id refused");
            QelWWW_RefuseDocId(c, s, given);
            free(given);
            return false;
        }
        std::string id = given;
        free(given);
        // The key is cut from the id before remove_escape changes the text. An id "7-3", byte
        // 0x01, "x" gives "7-3"; without that byte the whole id is the key.
        w.cache_key = id.substr(0, id.find('\x01'));
        std::vector<char> buf(id.begin(), id.end());
        buf.push_back('\0');
        remove_escape(buf.data());
        w.hit = CsvRestoreHitFromBuffer(s->csv.pServer, s->csv.pFolder, buf.data(),
                                        s->bAddFieldsToDocid ? 1 : 0, 0);
        if (w.hit == nullptr) {
            QelWWWP_Release(s);
            return false;
        }
        w.link_id = signed_id;
    } else {
        std::string id;
        w.hit = rt_SearchFirst(c, s, &id);
        if (w.hit == nullptr)
            return false;
        w.cache_key = id.substr(0, id.find('\x01'));
        // Signed here, so that a link carrying this id passes the signature check when it comes
        // back.
        w.link_id = QelWWW_SignDocId(c, s, id.c_str());
    }
    return true;
}

bool QelWWWP_MayView(CONFIG *c, SESSION *s, QELWWW_RETRIEVE &w)
{
    // Both conditions must hold. Permission is asked again below only to choose between the two
    // messages.
    if (CsvPermToViewHit(w.hit) && w.hit_type != 'N')
        return true;
    bool permitted = CsvPermToViewHit(w.hit) != 0;
    char name[513] = "";
    CsvGetDocNameForHit(s->csv.pServer, s->csv.pFolder, w.hit, name, 512);
    CsvMsgData d[1] = {{name, CSV_STRING}};
    CmGuiIssueMessage(c, s, 0, permitted ? QELWWW_ROW_NOT_VIEWABLE : QELWWW_ROW_NOT_PERMITTED, 0,
                      d);
    // The cache lookup may already have set up a document and data, so both are dropped when the
    // user may not see them.
    if (s->csv.pDoc != nullptr) {
        CsvCloseDoc(s->csv.pDoc);
        s->csv.pDoc = nullptr;
    }
    QelWWWP_FreeData(s);
    return false;
}

int QelWWW_retrieve(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    RT_LOG(c, "retrieve: entry");
    // Set before any step can fail, so error answers carry the header too.
    s->pOutDrv->addHTTPHeader("X-Content-Type-Options", "nosniff");
    if (s->csv.pFolder == nullptr) {
        if (s->csv.pServer != nullptr)
            CsvLogoff(s->csv.pServer, 1);
        s->csv.pServer = nullptr;
        return 1;
    }
    QELWWW_RETRIEVE w;
    Parse          *q = s->pQueryList;

    char *applet = q->getItem("_applet");
    // Applet mode presets text mode, but the choice by document type further down can still switch
    // bAscii off.
    if (applet != nullptr && atoi(applet) == 1) {
        w.applet = true;
        s->bNoHTML = 1;
        s->bAscii = 1;
    }
    free(applet);

    char *autofind = q->getItem("_autofind");
    s->szAutofindString[0] = '\0';
    // Allows for every byte growing to three characters: with an array of 300, a text of 99 bytes
    // (297) passes and one of 100 (300) does not, which leaves room for the final zero. A longer
    // text is dropped whole, not cut.
    if (autofind != nullptr && 3 * strlen(autofind) < sizeof s->szAutofindString)
        URLize(c, s, autofind, s->szAutofindString, 0);
    free(autofind);

    /* Step 4: the hit. */
    bool from_id = false;
    if (!QelWWWP_FindHit(c, s, w, &from_id))
        return 1;
    w.hit_type = static_cast<char>(CsvGetDocTypeForHit(w.hit));

    /* Step 6: viewer pages. */
    if (!w.applet) {
        // These pages carry only the signed id, and no document is fetched for them here. A
        // request with "_applet" 1 skips the block, so it is never answered with a viewer page.
        if ((w.hit_type == 'A' || w.hit_type == 'C') && (s->iAfpViewOpt & QELWWW_VIEW_HTML) &&
            rt_UseApplet(c, w.hit)) {
            rt_AddDocParam(c, s, w.link_id);
            s->pOutDrv->setCookies();
            ArcWWWP_ShowAfp2HtmlFrameset(c, s);
            return 0;
        }
        if ((w.hit_type == 'L' || w.hit_type == 'S') && (s->iLineViewOpt & QELWWW_VIEW_APPLET)) {
            rt_AddDocParam(c, s, w.link_id);
            s->pOutDrv->setCookies();
            ArcWWW_ShowApplet(c, s, "YbLineDataViewer");
            return 0;
        }
    }

    /* Step 7: text mode. */
    switch (w.hit_type) {
    case 'A':
    case 'C':
        // The text bit wins over the others: text and PDF together give 1, PDF alone gives 0 even
        // in applet mode, and with none of the three bits the session's setting stays. Mail and
        // line data below can only switch text mode on.
        if (s->iAfpViewOpt & QELWWW_VIEW_ASCII)
            s->bAscii = 1;
        else if (s->iAfpViewOpt & (QELWWW_VIEW_HTML | QELWWW_VIEW_PDF))
            s->bAscii = 0;
        break;
    case 'E':
        if (s->iEmailViewOpt & QELWWW_VIEW_NATIVE)
            s->bAscii = 1;
        break;
    case 'L':
    case 'S':
        if (s->iLineViewOpt & QELWWW_VIEW_ASCII)
            s->bAscii = 1;
        break;
    default:
        // Other types are never sent in text mode, whatever the request or the session asked for.
        s->bAscii = 0;
    }

    /* Step 8: the document cache. */
    {
        char           *data = nullptr;
        size_t          size = 0;
        ArcCompressType comp = 'N';
        // Asks for the document part alone; QelWWWP_Resources asks for the resources later with
        // the other three arguments.
        CS_RestoreCacheFiles(c, s, w.cache_key.c_str(), s->csv.pServer, w.hit, &data, &size, &comp,
                             nullptr, nullptr, nullptr);
        if (data != nullptr) {
            w.restored = true;
            if (w.hit_type == 'E') {
                char  *index = nullptr;
                size_t len = 0;
                if (CS_RestoreEmailIndexes(c, s, w.cache_key.c_str(), &index, &len)) {
                    w.email_index.assign(index, len);
                } else if (!s->bAscii) {
                    // Outside text mode a mail cannot be used without its index, so the cached
                    // copy is given up and the mail is fetched afresh. In text mode no index is
                    // needed.
                    w.restored = false;
                }
                free(index);
            }
            if (w.restored) {
                // From here the session owns the buffer; in the other branch it is freed directly.
                rt_SetData(s, data, size);
                w.doc_comp = s->bAscii ? 'O' : comp;
                // The data is of use only together with its document record. Without the record
                // both are discarded and the normal fetch follows.
                if (!CS_RestoreCsvDocument(c, s, CsvIsHitForLargeObjectDoc(w.hit) != 0,
                                           w.cache_key.c_str(), w.hit)) {
                    QelWWWP_FreeData(s);
                    w.restored = false;
                    w.doc_comp = 'N';
                }
            } else {
                free(data);
            }
        }
    }
    RT_LOG(c, "retrieve: restored from the cache = %d", w.restored ? 1 : 0);

    /* Step 9: the permission test, before every answer, cached or not. */
    if (!QelWWWP_MayView(c, s, w))
        return 1;

    /* Step 10: the fetch. */
    if (s->csv.pDoc == nullptr &&
        (!QelWWWP_OpenDoc(c, s, w) || (!w.restored && !QelWWWP_PrepareDoc(c, s, w))))
        return 1;
    // From here on csv.pDoc is set, either from the cache or by QelWWWP_OpenDoc. When restored
    // data had no open document, the document was opened but not prepared again, because the
    // cached bytes already are.
    RT_LOG(c, "retrieve: document type is '%c'", static_cast<char>(s->csv.pDoc->Type));

    /* Steps 12 to 14. */
    QelWWWP_OutputType(c, s, w);
    if (!QelWWWP_Resources(c, s, w)) {
        // QelWWWP_Resources releases the folder when it fails but leaves the document data, so
        // that is freed here.
        QelWWWP_FreeData(s);
        return 1;
    }
    QelWWWP_StreamHeaders(c, s, w);

    /* Step 15: the cache files. */
    CS_SaveCacheFiles(c, s, w.cache_key.c_str(), w.hit, w.restored ? nullptr : s->pDocData,
                      w.restored ? 0 : static_cast<size_t>(s->DocDataSize),
                      w.res_from_cache ? nullptr : w.res.data(),
                      w.res_from_cache ? 0 : w.res.size());
    // What came from the cache is not written back: above, null and 0 stand for such a part, and
    // here the index and the record are skipped.
    if (!w.restored) {
        if (w.hit_type == 'E')
            CS_SaveEmailIndexes(c, s, w.cache_key.c_str(), w.email_index.data(),
                                w.email_index.size());
        CS_SaveCsvDocument(c, s, CsvIsHitForLargeObjectDoc(w.hit) != 0, w.cache_key.c_str());
    }

    /* Step 16: delivery. */
    QelWWWP_Deliver(c, s, w);
    RT_LOG(c, "retrieve: exit");
    return 0;
}
