/*
 * qelcsvadm.h - helpers shared by the administration modules of client
 * services (library qel_csvadm; private to it): results, the session check,
 * doubly linked list appends and unlinks, string literals for selection
 * texts, and the letter filters of the accessors.
 */
#ifndef QELCSVADM_H
#define QELCSVADM_H

#include <cstring>
#include <string>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

/* The group calls of group administration, a library beside this one:
 * weak, so that a program without it links and an export or owner that
 * needs a group is refused instead. */
extern "C" {
long  CsvGetGroupGID(CsvGroup *pCsvGroup) __attribute__((weak));
char *CsvGetGroupName(CsvGroup *pCsvGroup) __attribute__((weak));
}

namespace qelcsvadm
{

/* A server field value as client services hand it out. */
static_assert(sizeof(CsvField) == sizeof(ArcField) && alignof(CsvField) == alignof(ArcField),
              "CsvField has the layout of the server's field value");
inline CsvField Field(const ArcField &v)
{
    CsvField out;
    memcpy(&out, &v, sizeof out);
    return out;
}

/* A field value with every byte zero ({} sets only the union's first,
 * 16-bit member). */
inline CsvField NoField()
{
    CsvField none;
    memset(&none, 0, sizeof none);
    return none;
}

/* {9, ID} with the session's inserts. */
inline CsvRtn Failed(CommonServerInternalServer *pS, CsvMsgID ID)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = ID;
    return r;
}

/* The session record when the handle is a listed, logged-on session. */
inline CommonServerInternalServer *Live(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && CsLoggedOn(pS) ? pS : nullptr;
}

/* Appends n at the end of the list first ... last (n's links cleared). */
template <class T>
void Append(T *&first, T *&last, T *n)
{
    n->pPrev = last;
    n->pNext = nullptr;
    if (last != nullptr)
        last->pNext = n;
    else
        first = n;
    last = n;
}

/* Unlinks n, moving first and last to its neighbours as needed. */
template <class T>
void Unlink(T *&first, T *&last, T *n)
{
    if (n->pPrev != nullptr)
        n->pPrev->pNext = n->pNext;
    else
        first = n->pNext;
    if (n->pNext != nullptr)
        n->pNext->pPrev = n->pPrev;
    else
        last = n->pPrev;
    n->pPrev = n->pNext = nullptr;
}

/* text as an SQL string literal: in single quotes, each quote doubled. */
inline std::string Literal(const char *text)
{
    std::string out = "'";
    for (const char *p = text; *p != '\0'; ++p) {
        out += *p;
        if (*p == '\'')
            out += '\'';
    }
    return out + "'";
}

/* c when it is one of the letters of set, else 0. */
inline unsigned char Letter(unsigned char c, const char *set)
{
    return c != 0 && strchr(set, c) != nullptr ? c : 0;
}

/* The client/server callback data of the session for the length of a call:
 * the session record, as the query callbacks expect. */
class CallbackScope
{
  public:
    explicit CallbackScope(CommonServerInternalServer *pS) : pS_(pS), saved_(pS->Server.pri_cb)
    {
        pS->Server.pri_cb = pS;
    }
    ~CallbackScope() { pS_->Server.pri_cb = saved_; }
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

  private:
    CommonServerInternalServer *pS_;
    void                       *saved_;
};

} // namespace qelcsvadm

#endif /* QELCSVADM_H */
