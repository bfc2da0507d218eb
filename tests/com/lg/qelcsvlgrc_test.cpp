/*
 * Result codes: the mapping of client/server results and user-exit refusals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "com/lg/qelcsvi.h"

namespace
{

struct SessionFree {
    void operator()(CommonServerInternalServer *p) const
    {
        // The slots go first, since the pointer to them lies in the record. Both blocks come from
        // calloc, hence free and not delete.
        if (p != nullptr)
            free(p->pSavedSubs);
        free(p);
    }
};
using Session = std::unique_ptr<CommonServerInternalServer, SessionFree>;

/* A session record as a logon makes it: zero bytes, a network connection
 * with a module name and a failed server name, and the saved slots. */
Session MakeSession(bool saved_slots)
{
    auto *p =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    p->UserServer.Reserved = p;
    p->Server.con_info.type = ARC_CONNECT_TYPE_TCPIP;
    // Static because the connect record keeps only the pointer, which must stay valid after this
    // function returns. Every session shares it.
    static char module[] = "qeltcpip";
    p->Server.con_info.u.net.dll_name = module;
    strcpy(p->Server.failed_srvr_name, "srv-down");
    // Without the slots the record looks as it does during a logon exit, before they are
    // allocated.
    if (saved_slots)
        p->pSavedSubs = static_cast<SAVED_SUB *>(calloc(CSV_NUM_MSG_SUBS, sizeof(SAVED_SUB)));
    return Session(p);
}

// Which text the first message insert must carry: none, the failed server name or the module name
// of the connection.
enum Ins { NONE, FAILED_NAME, MODULE };

TEST(CsConvertReturnCode, TableOfCodesAndActivities)
{
    // Code and activity are plain ints so that the table can also hold values without an
    // enumerator, such as code 17; they are cast at the call.
    struct Case {
        int      code;
        int      activity;
        CsvRC    rc;
        CsvMsgID id;
        Ins      insert;
    } cases[] = {
        /* every code, with an activity whose failure message is its own */
        {ARCCS_OKAY, ACTIVITY_DOC_RETRIEVAL, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, NONE},
        {ARCCS_CANCEL, ACTIVITY_SEARCH_OPERATION, CSV_RC_CANCEL, CSV_MSG_NO_MESSAGE, NONE},
        {ARCCS_CONNECT, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT,
         FAILED_NAME},
        {ARCCS_CONVERTER, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_DATA_CONVERSION_ERROR, NONE},
        {ARCCS_DLL, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DLL_NOT_FOUND, MODULE},
        {ARCCS_EXISTS, ACTIVITY_USER_ADD, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DATA_CHANGED, NONE},
        {ARCCS_FAILED, ACTIVITY_PRINTER_UPDATE, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_PRINTER,
         NONE},
        {ARCCS_IN_PROGRESS, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_OPERATION_IN_PROGRESS, NONE},
        {ARCCS_LOGIC_ERROR, ACTIVITY_PRINTER_QUERY, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_QPRT,
         NONE},
        {ARCCS_MEMORY, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY, NONE},
        {ARCCS_NOT_AVAILABLE, ACTIVITY_DOC_RETRIEVAL, CSV_RC_DOC_UNAVAILABLE,
         CSV_MSG_DOC_UNAVAILABLE, NONE},
        {ARCCS_NOT_AVAILABLE, ACTIVITY_NOTE_RETRIEVAL, CSV_RC_MISC_ERROR, CSV_MSG_MISC_UNAVAILABLE,
         NONE},
        {ARCCS_NOT_EXIST, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DATA_CHANGED, NONE},
        {ARCCS_PASSWD_CHNG, ACTIVITY_LOGON, CSV_RC_PASSWORD_CHANGE, CSV_MSG_NO_MESSAGE, NONE},
        {ARCCS_PERMISSIONS, ACTIVITY_LOGON, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION, NONE},
        {ARCCS_READ_ONLY, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_READ_ONLY, NONE},
        {ARCCS_TIMEOUT, ACTIVITY_LOGON, CSV_RC_TIMEOUT, CSV_MSG_SERVER_TIMEOUT, NONE},
        {ARCCS_VERSION, ACTIVITY_LOGON, CSV_RC_MISC_ERROR, CSV_MSG_INCOMPAT_CLIENT_SERVER, NONE},
        /* codes the table does not list fail with the activity's message (31
         * is the largest value the code type holds) */
        {17, ACTIVITY_DOC_RETRIEVAL, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_DOC_RET, NONE},
        {31, ACTIVITY_GROUP_QUERY, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_GROUP, NONE},
        /* the edges of the activity ranges, through ARCCS_FAILED */
        {ARCCS_FAILED, 0, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE, NONE},
        {ARCCS_FAILED, 1, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_LOGON, NONE},
        {ARCCS_FAILED, 9, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_FOLDER, NONE},
        {ARCCS_FAILED, 10, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_DOC_RET, NONE},
        {ARCCS_FAILED, 14, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY, NONE},
        {ARCCS_FAILED, 15, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_RES_RET, NONE},
        {ARCCS_FAILED, 18, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_NOTE_DEL, NONE},
        {ARCCS_FAILED, 19, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_NOTE_DEL, NONE},
        {ARCCS_FAILED, 28, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_STOSET_NODEUPDATE, NONE},
        {ARCCS_FAILED, 29, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_USER, NONE},
        {ARCCS_FAILED, 32, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_USER, NONE},
        {ARCCS_FAILED, 33, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_APPL, NONE},
        {ARCCS_LOGIC_ERROR, 37, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_PRINTER, NONE},
        {ARCCS_LOGIC_ERROR, 38, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_PRT, NONE},
        {ARCCS_FAILED, 44, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_GROUP, NONE},
        {ARCCS_FAILED, 45, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_APPLGROUP, NONE},
        {ARCCS_FAILED, 55, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_APPLGROUP, NONE},
        {ARCCS_FAILED, 56, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_SEARCH, NONE},
    };
    // Runs the whole table twice, since a text from the server must change only the override:
    // class, message id and insert have to be the same in both passes.
    for (bool override_text : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << " activity " << c.activity
                                            << " override " << override_text);
            // A new session for each case. The NONE cases expect a null insert, and a reused
            // record could still hold the one of an earlier case.
            Session s = MakeSession(true);
            strcpy(s->Server.srvr_msg, override_text ? "server says no" : "");
            CsvRtn r = CsConvertReturnCode(s.get(), static_cast<ArcCS>(c.code),
                                           static_cast<ACTIVITY>(c.activity));
            EXPECT_EQ(r.RC, c.rc);
            EXPECT_EQ(r.Msg.ID, c.id);
            // The result points into the session instead of carrying copies, for the inserts as
            // for the override text, so it can be read only while the session lives.
            EXPECT_EQ(r.Msg.pMsgData, s->MsgSubs);
            EXPECT_EQ(r.Msg.NumDecPoints, 0);
            /* the server's text always travels; empty means no override */
            EXPECT_EQ(r.Msg.pOverrideText, s->Server.srvr_msg);
            EXPECT_STREQ(r.Msg.pOverrideText, override_text ? "server says no" : "");
            switch (c.insert) {
            case NONE:
                EXPECT_EQ(s->MsgSubs[0].pData, nullptr);
                break;
            case FAILED_NAME:
                EXPECT_EQ(s->MsgSubs[0].Type, CSV_STRING);
                // The name comes from failed_srvr_name in the server record, not from an argument
                // of the call.
                EXPECT_STREQ(static_cast<char *>(s->MsgSubs[0].pData), "srv-down");
                break;
            case MODULE:
                EXPECT_EQ(s->MsgSubs[0].Type, CSV_STRING);
                EXPECT_STREQ(static_cast<char *>(s->MsgSubs[0].pData), "qeltcpip");
                break;
            }
        }
    }
}

/* On a local connection the network part of the connect record is not in
 * use: the module insert is an empty text, not a read of the other member. */
TEST(CsConvertReturnCode, ModuleInsertOfALocalConnectionIsEmpty)
{
    Session s = MakeSession(true);
    // Fills the whole connect record with 0x5a, so the module name pointer becomes a wild address
    // and code that follows it without checking the type would most likely crash. The type has to
    // be set after the fill, which would otherwise overwrite it.
    memset(&s->Server.con_info, 0x5a, sizeof s->Server.con_info);
    s->Server.con_info.type = ARC_CONNECT_TYPE_LOCAL;
    CsvRtn r = CsConvertReturnCode(s.get(), ARCCS_DLL, ACTIVITY_LOGON);
    EXPECT_EQ(r.Msg.ID, CSV_MSG_SERVER_DLL_NOT_FOUND);
    // The insert must be present but empty: a null pData would fail here too.
    EXPECT_STREQ(static_cast<char *>(s->MsgSubs[0].pData), "");
}

TEST(CsConvertExternalExitException, TableOfExitCodes)
{
    // Only code 3 names a host and so has an insert. Codes 4 to 7 have their own results, while 0
    // and 8 lie on either side of the known codes and share the general external-server message.
    struct Case {
        long     code;
        CsvRC    rc;
        CsvMsgID id;
        bool     insert;
    } cases[] = {
        {3, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT, true},
        {4, CSV_RC_TIMEOUT, CSV_MSG_SERVER_TIMEOUT, false},
        {5, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY, false},
        {6, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION, false},
        {7, CSV_RC_CANCEL, CSV_MSG_NO_MESSAGE, false},
        {8, CSV_RC_MISC_ERROR, CSV_MSG_EXT_SERVER_ERROR, false},
        {0, CSV_RC_MISC_ERROR, CSV_MSG_EXT_SERVER_ERROR, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Session s = MakeSession(true);
        // Set so that the null override below proves something: unlike CsConvertReturnCode, this
        // conversion does not pass on the server's text.
        strcpy(s->Server.srvr_msg, "ignored here");
        // A writable array, because the test changes it after the call to tell a copy from a kept
        // pointer.
        char   fill[] = "exit-host";
        CsvRtn r = CsConvertExternalExitException(s.get(), c.code, fill);
        EXPECT_EQ(r.RC, c.rc);
        EXPECT_EQ(r.Msg.ID, c.id);
        EXPECT_EQ(r.Msg.pMsgData, s->MsgSubs);
        EXPECT_EQ(r.Msg.pOverrideText, nullptr);
        if (c.insert) {
            /* a copy in the first saved slot: the caller's text may go */
            fill[0] = 'X';
            // Checks the place as well as the text: the insert must point at slot 0 of the
            // session, which still reads "exit-host" although fill now starts with 'X'.
            EXPECT_EQ(s->MsgSubs[0].pData, s->pSavedSubs[0].String);
            EXPECT_STREQ(static_cast<char *>(s->MsgSubs[0].pData), "exit-host");
        } else {
            EXPECT_EQ(s->MsgSubs[0].pData, nullptr);
        }
    }
}

/* A logon exit refuses before the saved slots exist; a fill longer than a
 * slot is cut to 254 characters. */
TEST(CsConvertExternalExitException, FillWithoutSavedSlotsAndTooLong)
{
    // pSavedSubs is null here, so the conversion cannot rely on a slot being there and has to
    // provide the memory for the insert itself.
    Session     s = MakeSession(false);
    std::string longfill(600, 'h');
    CsvRtn      r = CsConvertExternalExitException(s.get(), 3, longfill.c_str());
    EXPECT_EQ(r.Msg.ID, CSV_MSG_SERVER_CANNOT_CONNECT);
    // An assertion, not an expectation, because strlen on the next line would read through a null
    // pointer. The 600 characters of the fill must come back as 254.
    ASSERT_NE(s->MsgSubs[0].pData, nullptr);
    EXPECT_EQ(strlen(static_cast<char *>(s->MsgSubs[0].pData)), 254u);
}

} // namespace
