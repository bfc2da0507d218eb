/*
 * qelcsvlv.cpp - logical views of a line-data document.
 *
 * A view is a section of an application parameter text named by the view;
 * the text's fixed section lists the views (VIEWS) and may name a default
 * (DEFVIEW). Public views come from the application's fixed-view text, the
 * user's private views from the view text of the user's application-id
 * record (the document's user view). Both are read and edited only through
 * the Parms* calls, which take the capacity of the buffer they edit.
 *
 * Every edit works on a working copy of CSV_LOGVIEW_TEXT_SIZE bytes; an edit
 * that does not fit is refused and nothing is stored. A stored text replaces
 * the session's text only after the server took it, so a failure leaves the
 * texts as they were.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsag.h"
#include "cs/base/qelparms.h"
#include "os/qelos.h"

namespace
{

/* ---- the settings table ------------------------------------------------------------------ */

/* One letter setting of a view: its member, the letters it knows with the
 * parameter-text code of each, and the default that any other code or letter
 * gives; read and written through its Parms accessor pair. */
struct ViewSetting {
    unsigned char CsvLogView::*Member;
    const char                *Letters;
    signed char                Codes[12];
    char                       DefLetter;
    int                        DefCode;
    int (*Get)(const char *pText, const char *pView);
    ParmsRC (*Set)(char *pText, size_t Cap, const char *pView, int Code);
};

const ViewSetting kSettings[] = {
    {&CsvLogView::BackgroundColor,
     "BRLGYOX",
     {2, 3, 4, 5, 6, 9, 11},
     'W',
     COLOR_WHITE,
     [](const char *t, const char *v) {
         return static_cast<int>(ParmsGetViewBackgroundColor(t, v));
     },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewBackgroundColor(t, c, v, static_cast<ParmsColor>(x));
     }},
    {&CsvLogView::HeadingColor,
     "BRLGYO",
     {2, 3, 4, 5, 6, 9},
     'D',
     COLOR_DEFAULT,
     [](const char *t, const char *v) { return static_cast<int>(ParmsGetViewHeadingColor(t, v)); },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewHeadingColor(t, c, v, static_cast<ParmsColor>(x));
     }},
    {&CsvLogView::SelectedAreaColor,
     "WBRLGO",
     {1, 2, 3, 4, 5, 9},
     'Y',
     COLOR_YELLOW,
     [](const char *t, const char *v) {
         return static_cast<int>(ParmsGetViewSelectedAreaColor(t, v));
     },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewSelectedAreaColor(t, c, v, static_cast<ParmsColor>(x));
     }},
    {&CsvLogView::ImageColor,
     "NWBRLGYMCO",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     'D',
     COLOR_DEFAULT,
     [](const char *t, const char *v) { return static_cast<int>(ParmsGetViewImageColor(t, v)); },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewImageColor(t, c, v, static_cast<ParmsColor>(x));
     }},
    {&CsvLogView::ImageIntensity,
     "LN",
     {IMAGE_INTENSITY_LIGHT, IMAGE_INTENSITY_NONE},
     'M',
     IMAGE_INTENSITY_NORMAL,
     [](const char *t, const char *v) {
         return static_cast<int>(ParmsGetViewImageIntensity(t, v));
     },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewImageIntensity(t, c, v, static_cast<ParmsImgInt>(x));
     }},
    {&CsvLogView::TextFidelity,
     "WCD2",
     {TEXT_FIDELITY_WORD, TEXT_FIDELITY_CHAR, TEXT_FIDELITY_DRAFT, TEXT_FIDELITY_240},
     'L',
     TEXT_FIDELITY_LINE,
     [](const char *t, const char *v) { return static_cast<int>(ParmsGetViewTextFidelity(t, v)); },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewTextFidelity(t, c, v, static_cast<ParmsFidel>(x));
     }},
    {&CsvLogView::Grayscale,
     "C",
     {GRAYSCALE_COLOR},
     'S',
     GRAYSCALE_SCALE,
     [](const char *t, const char *v) { return static_cast<int>(ParmsGetViewGrayscale(t, v)); },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewGrayscale(t, c, v, static_cast<ParmsGrayscale>(x));
     }},
    {&CsvLogView::Overstrike,
     "MF",
     {OVERSTRIKE_MERGE, OVERSTRIKE_FULL},
     'S',
     OVERSTRIKE_SEPARATE,
     [](const char *t, const char *v) { return static_cast<int>(ParmsGetViewOverstrike(t, v)); },
     [](char *t, size_t c, const char *v, int x) {
         return ParmsSetViewOverstrike(t, c, v, static_cast<ParmsOverstrike>(x));
     }},
};

unsigned char LetterOf(const ViewSetting &row, int code)
{
    for (size_t i = 0; row.Letters[i] != '\0'; i++)
        if (row.Codes[i] == code)
            return static_cast<unsigned char>(row.Letters[i]);
    return static_cast<unsigned char>(row.DefLetter);
}

int CodeOf(const ViewSetting &row, unsigned char letter)
{
    for (size_t i = 0; row.Letters[i] != '\0'; i++)
        if (static_cast<unsigned char>(row.Letters[i]) == letter)
            return row.Codes[i];
    return row.DefCode;
}

/* The numeric settings, taken as read and written as held. */
struct ViewNumber {
    int32_t CsvLogView::*Member;
    int (*Get)(const char *pText, const char *pView);
    ParmsRC (*Set)(char *pText, size_t Cap, const char *pView, int Value);
};

const ViewNumber kNumbers[] = {
    {&CsvLogView::Zoom, ParmsGetViewZoom, ParmsSetViewZoom},
    {&CsvLogView::Contrast, ParmsGetViewContrast, ParmsSetViewContrast},
    {&CsvLogView::Brightness, ParmsGetViewBrightness, ParmsSetViewBrightness},
    {&CsvLogView::CopyGroup, ParmsGetViewCopyGroup, ParmsSetViewCopyGroup},
};

void ResetView(CsvLogView *v)
{
    v->BackgroundColor = 'W';
    v->HeadingColor = 'D';
    v->SelectedAreaColor = 'Y';
    v->ImageColor = 'B';
    v->ImageIntensity = 'M';
    v->TextFidelity = 'L';
    v->Grayscale = 'S';
    v->Overstrike = 'S';
    v->Zoom = 100;
    v->Contrast = 128;
    v->Brightness = 128;
    v->CopyGroup = 1;
    v->LockHeaderRows = 0;
    v->NumLockedFields = 0;
    v->NumLDFieldDisplayOrders = -1;
    memset(v->LDFieldDisplayOrders, 0, sizeof v->LDFieldDisplayOrders);
}

/* ---- the document's texts ------------------------------------------------------------------ */

const char *PublicText(CommonServerInternalDoc *d)
{
    return d != nullptr && d->pAppl != nullptr ? d->pAppl->fixed_view : nullptr;
}

const char *PrivateText(CommonServerInternalDoc *d)
{
    return d != nullptr && d->pUserView != nullptr ? d->pUserView->pIdInfoView : nullptr;
}

/* Copies at most 30 characters of pName into a 31-byte name. */
void CutName(const char *pName, char *pOut)
{
    size_t n = 0;
    if (pName != nullptr)
        while (n < CSV_LOGVIEW_NAME_SIZE - 1 && pName[n] != '\0')
            n++;
    if (n != 0)
        memcpy(pOut, pName, n);
    pOut[n] = '\0';
}

/* The names a text lists: at most CSV_MAX_PRIVATE_LOGVIEWS, each cut to 30
 * characters, so that the count and the names always agree. */
struct ViewNames {
    char **names = nullptr;
    int    count = 0;

    explicit ViewNames(const char *pText)
    {
        if (pText == nullptr)
            return;
        int n = ParmsGetNumViews(pText);
        if (n <= 0)
            return;
        names = ParmsGetViewNames(pText);
        if (names != nullptr)
            count = n < PARMS_MAX_VIEWS ? n : PARMS_MAX_VIEWS;
    }
    ~ViewNames() { free(names); }
    ViewNames(const ViewNames &) = delete;
    ViewNames &operator=(const ViewNames &) = delete;

    /* The index of the name (case-blind), or -1. */
    int Find(const char *pName) const
    {
        for (int i = 0; i < count; i++)
            if (ArcOS_stricmp(names[i], pName) == 0)
                return i;
        return -1;
    }
};

CsvLogView *Target(CsvDoc *pCsvDoc, CsvLogView *pView)
{
    return pView != nullptr ? pView : &pCsvDoc->LogView;
}

/* ---- results ------------------------------------------------------------------------------------
 */

CsvRtn Result(CommonServerInternalServer *pS, CsvRC rc, CsvMsgID id)
{
    CsvRtn r{};
    if (pS != nullptr)
        r = CsOkay(pS);
    r.RC = rc;
    r.Msg.ID = id;
    return r;
}

CsvRtn Refused(CommonServerInternalServer *pS)
{
    return Result(pS, CSV_RC_MISC_ERROR, CSV_MSG_INVALID_LOGVIEW_OPR);
}

/* ---- storing a view text -------------------------------------------------------------------- */

/* Whether the document has what storing a view text needs: its session,
 * group, application and the session's user view of the application. */
bool Storable(const CommonServerInternalDoc *d)
{
    return d->pServer != nullptr && d->pApplGroup != nullptr && d->pAppl != nullptr &&
           d->pUserView != nullptr;
}

/* The working copy of the private text: CSV_LOGVIEW_TEXT_SIZE bytes, or null
 * when the text does not fit it or no memory is left. */
char *WorkingCopy(const char *pText)
{
    size_t len = pText != nullptr ? strlen(pText) : 0;
    if (len >= CSV_LOGVIEW_TEXT_SIZE)
        return nullptr;
    char *w = static_cast<char *>(calloc(1, CSV_LOGVIEW_TEXT_SIZE));
    if (w != nullptr && len != 0)
        memcpy(w, pText, len);
    return w;
}

/* Why no working copy of pText could be made: a text too long for one is
 * refused, otherwise memory ran out. */
CsvRtn NoCopy(CommonServerInternalServer *pS, const char *pText)
{
    if (pText != nullptr && strlen(pText) >= CSV_LOGVIEW_TEXT_SIZE)
        return Refused(pS);
    return Result(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
}

/* Stores pText as the user's view text of the document's application on the
 * server that holds the document, and on success makes a copy of it the
 * session's text (application record and user view). pText is the caller's.
 * The add form is used while the user has no application-id record yet. */
CsvRtn StoreViewText(CommonServerInternalDoc *d, char *pText)
{
    CommonServerInternalServer   *pS = d->pServer;
    CommonServerInternalUserView *uv = d->pUserView;
    ArcMigrServer                *migr = d->pApplGroup->migr_srvr;
    ArcServer                    *holder = migr != nullptr ? &migr->srvr : &pS->Server;

    ParmsFixBuffer(pText, static_cast<unsigned long>(holder->os_srvr.cp));
    char *copy = strdup(pText);
    if (copy == nullptr)
        return Result(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);

    ArcId     uid = holder->sec_id != nullptr ? holder->sec_id->uid : pS->User.uid;
    ArcIdAppl id_info{};
    id_info.id = uid;
    id_info.view = copy;
    ArcCS  arc = uv->NewBuffer ? ArcCS_ApplIdAdd(&pS->Server, d->pApplGroup->agid, migr,
                                                 d->pAppl->aid, &id_info, uid)
                               : ArcCS_ApplIdUpdate(&pS->Server, d->pApplGroup->agid, migr,
                                                    d->pAppl->aid, &id_info, uid);
    CsvRtn rc = CsConvertReturnCode(pS, arc, ACTIVITY_APPLICATION_UPDATE);
    if (rc.RC != CSV_RC_OKAY) {
        free(copy);
        return rc;
    }
    char *oldAppl = d->pAppl->id_info.view;
    char *oldView = uv->pIdInfoView;
    d->pAppl->id_info.view = copy;
    uv->pIdInfoView = copy;
    uv->NewBuffer = 0;
    free(oldAppl);
    if (oldView != oldAppl)
        free(oldView);
    return rc;
}

/* Writes every setting of pView into the view pName of the working copy. */
ParmsRC WriteSettings(char *w, const char *pName, const CsvLogView *v)
{
    ParmsRC rc = PARMS_OK;
    for (const ViewSetting &row : kSettings)
        if (rc == PARMS_OK)
            rc = row.Set(w, CSV_LOGVIEW_TEXT_SIZE, pName, CodeOf(row, v->*row.Member));
    for (const ViewNumber &row : kNumbers)
        if (rc == PARMS_OK)
            rc = row.Set(w, CSV_LOGVIEW_TEXT_SIZE, pName, v->*row.Member);
    if (rc == PARMS_OK)
        rc = ParmsSetViewLockHeaderRows(w, CSV_LOGVIEW_TEXT_SIZE, pName, v->LockHeaderRows);
    if (rc == PARMS_OK)
        rc = ParmsSetViewNumLockedFields(w, CSV_LOGVIEW_TEXT_SIZE, pName, v->NumLockedFields);
    if (rc == PARMS_OK) {
        long order[CSV_MAX_LD_FIELD_ORDERS];
        int  count = v->NumLDFieldDisplayOrders;
        if (count > CSV_MAX_LD_FIELD_ORDERS)
            count = CSV_MAX_LD_FIELD_ORDERS;
        for (int i = 0; i < count; i++)
            order[i] = v->LDFieldDisplayOrders[i];
        rc = ParmsSetViewFieldDisplayOrder(w, CSV_LOGVIEW_TEXT_SIZE, pName, count, order);
    }
    return rc;
}

/* The default view name of a text compared case-blind with pName. */
bool IsDefault(const char *pText, const char *pName)
{
    char *def = pText != nullptr ? ParmsGetDefaultViewName(pText) : nullptr;
    bool  is = def != nullptr && ArcOS_stricmp(def, pName) == 0;
    free(def);
    return is;
}

} // namespace

/* ---- internal
 * ------------------------------------------------------------------------------------ */

void qelcsv::BuildLogicalView(const char *pText, const char *pName, CsvNum NumLDFields,
                              CsvLogView *pView)
{
    ResetView(pView);
    if (pName == nullptr || pName[0] == '\0')
        return;
    for (const ViewSetting &row : kSettings)
        pView->*row.Member = LetterOf(row, row.Get(pText, pName));
    for (const ViewNumber &row : kNumbers)
        pView->*row.Member = row.Get(pText, pName);
    pView->LockHeaderRows = ParmsGetViewLockHeaderRows(pText, pName) != 0;
    if (NumLDFields <= 0) {
        pView->NumLockedFields = 0;
        pView->NumLDFieldDisplayOrders = 0;
        return;
    }
    pView->NumLockedFields = ParmsGetViewNumLockedFields(pText, pName);
    long *order = ParmsGetViewFieldDisplayOrder(pText, pName);
    int   n = 0;
    if (order != nullptr)
        while (n < CSV_MAX_LD_FIELD_ORDERS && order[n] >= 0) {
            pView->LDFieldDisplayOrders[n] = static_cast<int32_t>(order[n]);
            n++;
        }
    free(order);
    if (n == 0) {
        pView->NumLDFieldDisplayOrders = -1;
        pView->NumLockedFields = 0;
    } else {
        pView->NumLDFieldDisplayOrders = n;
    }
}

const char *qelcsv::GetBufferForLogicalView(CsvDoc *pCsvDoc, const char *pName, CsvBool Public,
                                            char *pFoundName)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    const char              *text = Public ? PublicText(d) : PrivateText(d);
    if (text == nullptr || pName == nullptr)
        return nullptr;
    ViewNames names(text);
    int       i = names.Find(pName);
    if (i < 0)
        return nullptr;
    if (pFoundName != nullptr)
        CutName(names.names[i], pFoundName);
    return text;
}

/* ---- counts and names -------------------------------------------------------------------------
 */

CsvNum CsvGetNumPrivateLogViews(CsvDoc *pCsvDoc)
{
    if (pCsvDoc == nullptr || !CsvPermToRetrieveLogViews(pCsvDoc))
        return 0;
    return ViewNames(PrivateText(CsDocRecord(pCsvDoc))).count;
}

CsvNum CsvGetNumPublicLogViews(CsvDoc *pCsvDoc)
{
    if (pCsvDoc == nullptr || !CsvPermToRetrieveLogViews(pCsvDoc))
        return 0;
    return ViewNames(PublicText(CsDocRecord(pCsvDoc))).count;
}

CsvNum CsvGetNumLogViews(CsvDoc *pCsvDoc)
{
    return CsvGetNumPublicLogViews(pCsvDoc) + CsvGetNumPrivateLogViews(pCsvDoc);
}

void CsvGetLogViewNames(CsvDoc *pCsvDoc, CsvLogViewName *pNames)
{
    if (pCsvDoc == nullptr || pNames == nullptr || !CsvPermToRetrieveLogViews(pCsvDoc))
        return;
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    int                      k = 0;
    for (CsvBool pub : {CsvBool(1), CsvBool(0)}) {
        ViewNames names(pub ? PublicText(d) : PrivateText(d));
        for (int i = 0; i < names.count; i++, k++) {
            CutName(names.names[i], pNames[k].Name);
            pNames[k].Public = pub;
        }
    }
}

/* ---- reading views -------------------------------------------------------------------------- */

CsvBool CsvGetLogView(CsvDoc *pCsvDoc, const char *pName, CsvLogView *pView)
{
    if (pCsvDoc == nullptr || pName == nullptr)
        return 0;
    CsvLogView *v = Target(pCsvDoc, pView);
    char        wanted[CSV_LOGVIEW_NAME_SIZE];
    char        found[CSV_LOGVIEW_NAME_SIZE];
    CutName(pName, wanted);
    const char *text = qelcsv::GetBufferForLogicalView(pCsvDoc, wanted, v->Public, found);
    if (text == nullptr || !CsvPermToRetrieveLogViews(pCsvDoc))
        return 0;
    /* The section is named as the text spells the view, so a name that
     * differs only in case reads that view's settings. */
    memcpy(v->Name, found, sizeof v->Name);
    v->Public = v->Public ? 1 : 0;
    qelcsv::BuildLogicalView(text, found, pCsvDoc->NumLDFields, v);
    return 1;
}

CsvBool CsvGetResetLogView(CsvDoc *pCsvDoc, CsvLogView *pView)
{
    if (pCsvDoc == nullptr)
        return 0;
    CsvLogView *v = Target(pCsvDoc, pView);
    v->Name[0] = '\0';
    v->Public = 0;
    qelcsv::BuildLogicalView(nullptr, "", pCsvDoc->NumLDFields, v);
    return 1;
}

CsvBool CsvGetDefaultLogView(CsvDoc *pCsvDoc, CsvLogView *pView, CsvBool Public)
{
    if (pCsvDoc == nullptr)
        return 0;
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    CsvLogView              *v = Target(pCsvDoc, pView);
    for (CsvBool pub : {CsvBool(0), CsvBool(1)}) {
        if (!pub && Public)
            continue;
        const char *text = pub ? PublicText(d) : PrivateText(d);
        char       *def = text != nullptr ? ParmsGetDefaultViewName(text) : nullptr;
        if (def != nullptr && def[0] == '\0') {
            free(def);
            def = nullptr;
        }
        if (def == nullptr)
            continue;
        v->Public = pub;
        CsvBool got = CsvGetLogView(pCsvDoc, def, v);
        free(def);
        if (!got) {
            /* A default that names no view still leaves a usable view. */
            CsvGetResetLogView(pCsvDoc, v);
        }
        return got;
    }
    return CsvGetResetLogView(pCsvDoc, v);
}

/* ---- changing the private views ------------------------------------------------------------- */

CsvRtn CsvSaveLogView(CsvDoc *pCsvDoc, CsvLogView *pView)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr)
        return Refused(nullptr);
    CommonServerInternalServer *pS = d->pServer;
    CsvLogView                 *v = Target(pCsvDoc, pView);
    if (v->Public || !CsvPermToCreatePrivateLogViews(pCsvDoc) || !Storable(d))
        return Refused(pS);
    char name[CSV_LOGVIEW_NAME_SIZE];
    CutName(v->Name, name);
    if (name[0] == '\0')
        return Refused(pS);

    const char *text = PrivateText(d);
    ViewNames   names(text);
    int         existing = names.Find(name);
    if (existing < 0 && names.count >= CSV_MAX_PRIVATE_LOGVIEWS) {
        CsvRtn rc = Result(pS, CSV_RC_MISC_ERROR, CSV_MSG_TOO_MANY_LOGVIEWS);
        if (pS != nullptr && pS->pSavedSubs != nullptr) {
            pS->pSavedSubs[0].Long = CSV_MAX_PRIVATE_LOGVIEWS;
            pS->MsgSubs[0].pData = &pS->pSavedSubs[0].Long;
            pS->MsgSubs[0].Type = CSV_CONSTANT;
        }
        return rc;
    }

    char *w = WorkingCopy(text);
    if (w == nullptr)
        return NoCopy(pS, text);
    ParmsRC prc = PARMS_OK;
    bool    wasDefault = false;
    if (existing >= 0) {
        char stored[CSV_LOGVIEW_NAME_SIZE];
        CutName(names.names[existing], stored);
        wasDefault = IsDefault(w, stored);
        prc = ParmsDeleteView(w, CSV_LOGVIEW_TEXT_SIZE, stored);
    }
    if (prc == PARMS_OK)
        prc = ParmsAddView(w, CSV_LOGVIEW_TEXT_SIZE, name);
    if (prc == PARMS_OK && wasDefault)
        prc = ParmsSetDefaultView(w, CSV_LOGVIEW_TEXT_SIZE, name);
    if (prc == PARMS_OK)
        prc = WriteSettings(w, name, v);
    CsvRtn rc = prc == PARMS_OK ? StoreViewText(d, w) : Refused(pS);
    free(w);
    return rc;
}

CsvRtn CsvDeleteLogView(CsvDoc *pCsvDoc, const char *pName)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr)
        return Refused(nullptr);
    CommonServerInternalServer *pS = d->pServer;
    char                        name[CSV_LOGVIEW_NAME_SIZE];
    char                        stored[CSV_LOGVIEW_NAME_SIZE];
    CutName(pName, name);
    if (!CsvPermToDeletePrivateLogViews(pCsvDoc) || !Storable(d) ||
        qelcsv::GetBufferForLogicalView(pCsvDoc, name, 0, stored) == nullptr)
        return Refused(pS);

    char *w = WorkingCopy(PrivateText(d));
    if (w == nullptr)
        return NoCopy(pS, PrivateText(d));
    bool   wasDefault = IsDefault(w, stored);
    CsvRtn rc = ParmsDeleteView(w, CSV_LOGVIEW_TEXT_SIZE, stored) == PARMS_OK ? StoreViewText(d, w)
                                                                              : Refused(pS);
    free(w);
    if (rc.RC == CSV_RC_OKAY && wasDefault) {
        rc.RC = CSV_RC_OKAY_WITH_MESSAGE;
        rc.Msg.ID = CSV_MSG_DEF_LOGVIEW_DELETED;
        if (pS->pSavedSubs != nullptr) {
            memcpy(pS->pSavedSubs[0].String, stored, sizeof stored);
            pS->MsgSubs[0].pData = pS->pSavedSubs[0].String;
            pS->MsgSubs[0].Type = CSV_STRING;
        }
    }
    return rc;
}

CsvRtn CsvSetDefaultLogView(CsvDoc *pCsvDoc, CsvBool Public, const char *pNameOfPrivate)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr)
        return Refused(nullptr);
    CommonServerInternalServer *pS = d->pServer;
    if (!CsvPermToChangeDefaultLogView(pCsvDoc) || !Storable(d))
        return Refused(pS);
    char stored[CSV_LOGVIEW_NAME_SIZE] = "";
    if (!Public) {
        char name[CSV_LOGVIEW_NAME_SIZE];
        CutName(pNameOfPrivate, name);
        if (qelcsv::GetBufferForLogicalView(pCsvDoc, name, 0, stored) == nullptr)
            return Refused(pS);
    }
    char *w = WorkingCopy(PrivateText(d));
    if (w == nullptr)
        return NoCopy(pS, PrivateText(d));
    CsvRtn rc = ParmsSetDefaultView(w, CSV_LOGVIEW_TEXT_SIZE, stored) == PARMS_OK
                    ? StoreViewText(d, w)
                    : Refused(pS);
    free(w);
    return rc;
}

CsvRtn CsvAddUpdateViewFromBuffer(CsvDoc *pCsvDoc, const char *pBuffer)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr)
        return Refused(nullptr);
    CommonServerInternalServer *pS = d->pServer;
    if (pBuffer == nullptr || !CsvPermToCreatePrivateLogViews(pCsvDoc) || !Storable(d))
        return Refused(pS);
    char *w = WorkingCopy(pBuffer);
    if (w == nullptr)
        return NoCopy(pS, pBuffer);
    CsvRtn rc = StoreViewText(d, w);
    free(w);
    return rc;
}
