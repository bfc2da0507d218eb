/*
 * The client request driver against a scripted peer on 127.0.0.1: the peer
 * is a thread built from the project's own record stream and envelopes; it
 * checks the requests it receives and plays back canned responses.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cs/xport/qelxport.h"
#include "cs/xport/qelxportclnt.h"
#include "cs/rec/cs_samples.h"

namespace
{

/* ---- the scripted peer --------------------------------------------------------------- */

struct PeerConn {
    // The descriptor is owned from construction on: the destructor closes it, so callers pass the
    // result of accept_one() straight in and never close it themselves.
    int                        fd = -1;
    ArcXDR                    *x = nullptr;
    // The stream's private state, taken from x->resv1. It is owned by x and gives the script
    // access to the transaction id and the transport functions.
    ArcXportXDR               *xp = nullptr;
    std::vector<unsigned char> raw; /* every byte received */

    // Blocks until len bytes are there, because recv() may return less than asked on a stream
    // socket. A count below len tells the record stream that the client closed or the read failed.
    // What did arrive is still added to raw, so raw holds the bytes as they were on the wire,
    // before any decoding.
    static size_t recv_fn(void *com, char *buf, size_t len)
    {
        PeerConn *c = static_cast<PeerConn *>(com);
        size_t    done = 0;
        while (done < len) {
            ssize_t n = recv(c->fd, buf + done, len - done, 0);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        c->raw.insert(c->raw.end(), buf, buf + done);
        return done;
    }
    // The counterpart of recv_fn: repeats partial sends and reports a short count on failure.
    static size_t send_fn(void *com, const char *buf, size_t len)
    {
        PeerConn *c = static_cast<PeerConn *>(com);
        size_t    done = 0;
        while (done < len) {
            // MSG_NOSIGNAL turns a write to a connection the client has already closed into an
            // error return. Without it SIGPIPE would end the whole test process.
            ssize_t n = send(c->fd, buf + done, len - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

    // Builds a stream without a transport of its own and then hooks this object's socket functions
    // into it. com_pri keeps the address of this object, so a PeerConn must stay where it was
    // constructed and must not be copied.
    explicit PeerConn(int f) : fd(f)
    {
        x = ArcXPORTP_XDRAllocate();
        ArcXPORTP_XDRCreate(x, nullptr, 0, 0);
        xp = static_cast<ArcXportXDR *>(x->resv1);
        xp->funcs.recv = recv_fn;
        xp->funcs.send = send_fn;
        xp->com_pri = this;
    }
    // Blocks until the client closes its end, so each script depends on the client side ending the
    // connection, through a refusal, disconnect mode or ~Client. A logoff request that the script
    // does not read is swallowed by the loop.
    ~PeerConn()
    {
        /* No more answers; wait for the client's close, then close. */
        shutdown(fd, SHUT_WR);
        // Reading up to the end before close() matters: closing a TCP socket with unread input can
        // reset the connection, and the client could then lose the last answer.
        char b;
        while (recv(fd, &b, 1, 0) > 0) {
        }
        close(fd);
        ArcXPORTP_XDRDestroy(x, 0);
        ArcXPORTP_XDRFree(x);
    }

    /* The next request: a new transaction (positioned) or the next request
     * of the same message. */
    bool get(ArcXPortRequest *r, bool new_xact = true)
    {
        // The request is wiped without being released, so a caller that reuses one must call
        // ArcXDR_Free on it first or its decoded memory leaks.
        memset(r, 0, sizeof *r);
        if (new_xact) {
            // Each new transaction of the client carries the next id. Advancing out_id here also
            // sets the id for the answer, since put() uses it by default. With new_xact false the
            // stream stays inside the current message and the id is unchanged.
            xp->out_id += 1;
            if (!ArcXPORTP_XDRSkipRecord(x))
                return false;
        }
        // The direction is set on each call because put() leaves the same stream in encode mode.
        x->x_op = ARCXDR_OP_DECODE;
        return ArcXPORTP_XDRRequest(x, r, 0) != 0;
    }
    // Encodes one response. begin opens a message and end completes it, so a batch is written as
    // (true, false), then (false, false) as often as needed, then (false, true). An id of 0 stands
    // for the id of the request last read.
    bool put(ArcXPortResponse *r, bool begin = true, bool end = true, uint32_t id = 0)
    {
        if (begin)
            ArcXPORTP_XDRNewRecord(x, id != 0 ? id : xp->out_id);
        x->x_op = ARCXDR_OP_ENCODE;
        if (!ArcXPORTP_XDRResponse(x, r, 0))
            return false;
        // With end false the message stays open, and a later put() or a direct
        // ArcXPORTP_XDREndRecord has to complete it.
        return !end || ArcXPORTP_XDREndRecord(x);
    }
};

// Runs a script in its own thread behind a listening socket. Tests declare the Peer before the
// Client, and the order matters: locals are destroyed in reverse, so ~Client closes its connection
// first, which lets ~PeerConn return and the join in ~Peer finish.
struct Peer {
    int         lfd = -1;
    uint16_t    port = 0;
    std::thread th;

    // The script is called on the new thread. Whatever it captures by reference must be declared
    // before the Peer, so that it is still alive when the destructor joins. A failed ASSERT inside
    // a script only returns from the script; the test body goes on.
    explicit Peer(std::function<void(Peer &)> script)
    {
        lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname()
        // reads back below. Tests running in parallel therefore do not collide.
        bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        // Listening starts before the constructor returns, so a client may connect even if the
        // script has not reached accept() yet; the connection waits in the backlog.
        listen(lfd, 4);
        socklen_t sl = sizeof sa;
        getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &sl);
        port = ntohs(sa.sin_port);
        // Started last, because the script uses lfd as soon as it runs.
        th = std::thread([this, script] { script(*this); });
    }
    // The listening socket is closed only after the script has ended, since the script may still
    // be waiting in accept() on it.
    ~Peer()
    {
        th.join();
        close(lfd);
    }
    // Waits for the client's next connection. Scripts hand the descriptor to a PeerConn, which
    // takes ownership.
    int accept_one() { return accept(lfd, nullptr, nullptr); }
};

// All members besides the code and result are zero. In the streamed answers below such a response,
// with no document, folder, note or data in it, is what ends the stream.
ArcXPortResponse answer(ArcXPortFunc func, ArcCS rc = ARCCS_OKAY)
{
    ArcXPortResponse r;
    memset(&r, 0, sizeof r);
    r.func = func;
    r.rc = rc;
    return r;
}

/* ---- the client's connection ---------------------------------------------------------- */

struct Client {
    ArcServer *s;
    // The server record starts zeroed, which means not connected and without login results. No
    // connection is made here: the driver opens one with the first request. The two flag words
    // choose the protocol level and the connection mode for the test.
    Client(uint16_t port, uint32_t flags1, uint32_t flags2)
    {
        s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
        s->con_info.type = ARC_CONNECT_TYPE_TCPIP;
        strcpy(s->con_info.u.net.hostname, "127.0.0.1");
        s->con_info.u.net.u.tcpip.port = port;
        s->con_info.flags1 = flags1;
        s->con_info.flags2 = flags2;
        s->os_clnt.os = ARC_OS_LINUX_INTEL;
    }
    // Logs off if a connection is still open, and then releases what a login left in the record.
    // The request needs s, so this comes before the free().
    ~Client()
    {
        if (s->con_info.u.net.pri_clnt != nullptr) {
            // Without this flag the logoff would leave the connection open, and the peer thread
            // would wait for a close that never comes.
            ArcCS_Flags1Set(s, ARC_FLAGS1_DISCONNECT);
            ArcXPORT_ClientRequest(s, XPORT_SERVER_LOGOFF);
        }
        if (s->sec_id != nullptr)
            samples::release(ArcXDR_ArcSecId, s->sec_id);
        if (s->system != nullptr)
            samples::release(ArcXDR_ArcSystem, s->system);
        free(s);
    }
    // The driver's own connection pointer is the test for an open connection: it is set once a
    // request has connected and null again after a close.
    bool connected() const { return s->con_info.u.net.pri_clnt != nullptr; }
};

// Flag words for tests that want a recent protocol level. The level changes what is sent: with
// both words zero, the document query test sees its XPORT_DOC_QUERY2 go out as XPORT_DOC_QUERY.
const uint32_t kF1_7100 = 0x40100000u, kF2_7100 = 0x345u;

/* Hand-computed: plain record of id 1 and length 32 holding the version
 * request of 2210 (no server part, levels clear). */
const std::vector<unsigned char> kVersion2210 = {0, 0, 0, 1, 0, 0, 0, 32, 0,    0,   0,
                                                 1, 0, 0, 0, 0, 0, 0, 0,  0,    0,   0,
                                                 0, 0, 0, 0, 0, 0, 0, 0,  0x08, 0xa2};

// The driver does not step down by itself: the caller offers one version after another, and each
// refusal costs a connection. Once an offer is accepted the connection is kept for later requests,
// until a logoff in disconnect mode closes it.
TEST(XportClient, VersionFallsBackUntilAcceptedThenDisconnectModeCloses)
{
    // Both threads walk this list in the same order, the peer accepting one connection for each
    // offer.
    const int offers[] = {7100, 2219, 2210};
    Peer      peer([&](Peer &p) {
        for (int offer : offers) {
            // Constructed inside the loop, so leaving an iteration runs the destructor, which
            // waits for the client to close the refused connection before the next accept.
            PeerConn        c(p.accept_one());
            ArcXPortRequest r;
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.func, XPORT_VERSION);
            // The version request goes out before anything is agreed and carries no server record.
            // The later logoff does carry one, which is how its flags can be checked below.
            EXPECT_EQ(r.arc_srvr, nullptr);
            EXPECT_EQ(r.parms.version.version, offer);
            ArcXPortResponse a = answer(XPORT_VERSION, offer == 2210 ? ARCCS_OKAY : ARCCS_VERSION);
            ASSERT_TRUE(c.put(&a));
            if (offer != 2210)
                continue; /* the client closes a refused connection */
            // Compares the raw bytes instead of decoded values, so an error made alike in encoding
            // and decoding would still show. The length of 32 counts the whole record with its
            // eight header bytes, and the last two bytes are 0x08a2 = 2210.
            EXPECT_EQ(c.raw, kVersion2210);
            /* The same connection carries the next request. */
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.func, XPORT_SERVER_SUPPORT);
            a = answer(XPORT_SERVER_SUPPORT);
            ASSERT_TRUE(c.put(&a));
            // get() zeroes the request before decoding, so the memory of the previous one has to
            // be released here.
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.func, XPORT_SERVER_LOGOFF);
            EXPECT_EQ(r.arc_srvr->con_info.flags1 & ARC_FLAGS1_DISCONNECT, 1u);
            a = answer(XPORT_SERVER_LOGOFF);
            ASSERT_TRUE(c.put(&a));
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
        }
    });
    Client    cl(peer.port, 0, 0);
    for (int offer : offers) {
        SCOPED_TRACE(offer);
        ArcCS rc = ArcXPORT_ClientRequest(cl.s, XPORT_VERSION, offer);
        EXPECT_EQ(rc, offer == 2210 ? ARCCS_OKAY : ARCCS_VERSION);
        EXPECT_EQ(cl.connected(), offer == 2210);
    }
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_SERVER_SUPPORT), ARCCS_OKAY);
    EXPECT_TRUE(cl.connected());
    // Until now a finished request left the connection open. With this flag set the logoff is
    // answered first and the connection closed after it.
    ArcCS_Flags1Set(cl.s, ARC_FLAGS1_DISCONNECT);
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_SERVER_LOGOFF), ARCCS_OKAY);
    EXPECT_FALSE(cl.connected());
}

// Two results other than ARCCS_OKAY with different effects: a demand to change the password still
// delivers the full login data and keeps the connection, while a refusal closes it. Both logins
// use the same connection, so the peer accepts only once.
TEST(XportClient, LogonPasswordChangeKeepsTheConnectionRefusalClosesIt)
{
    Peer    peer([&](Peer &p) {
        PeerConn        c(p.accept_one());
        ArcXPortRequest r;
        ASSERT_TRUE(c.get(&r));
        EXPECT_EQ(r.func, XPORT_SERVER_LOGIN);
        EXPECT_STREQ(r.parms.login.userid, "jdoe");
        EXPECT_STREQ(r.parms.login.passwd, "s3cret");
        // The decoded request shows the user id and password in clear, but neither may appear in
        // the bytes received. This proves that they were scrambled on the wire and not just
        // decoded correctly.
        std::string wire(c.raw.begin(), c.raw.end());
        EXPECT_EQ(wire.find("jdoe"), std::string::npos);
        EXPECT_EQ(wire.find("s3cret"), std::string::npos);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &r);

        ArcXPortResponse   a = answer(XPORT_SERVER_LOGIN, ARCCS_PASSWD_CHNG);
        ArcXPortRespLogin &l = a.parms.login;
        samples::user(&l.user);
        // The time-out travels in the user record, but the client is expected to find it in
        // sec_id->usr_time_out. The security record below leaves that member zero, so the 600 seen
        // there can only come from here.
        l.user.time_out = 600;
        SAMPLE_PUT(l.msg_info.userid, "JDOE");
        // The records and texts hung into the answer are locals of the script. They only have to
        // live until put() has encoded them, and the answer itself must not be passed to
        // ArcXDR_Free.
        ArcSecId sec = {};
        sec.uid = 12;
        char ids[] = "= 12";
        sec.ids = ids;
        l.sec_id = &sec;
        ArcSystem sys = {};
        sys.passwd_exp = 30;
        l.system = &sys;
        l.os_srvr.os = ARC_OS_LINUX_INTEL;
        l.os_srvr.cp = 819;
        l.srvr_id[0] = 'S';
        l.support = 0x620;
        char migr[] = "none";
        l.migr_srvrs = migr;
        SAMPLE_PUT(a.srvr_msg, "change your password");
        ASSERT_TRUE(c.put(&a));

        ASSERT_TRUE(c.get(&r));
        EXPECT_EQ(r.func, XPORT_SERVER_LOGIN);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
        // Replaces the whole answer, so no pointer of the first login is encoded again.
        a = answer(XPORT_SERVER_LOGIN, ARCCS_PERMISSIONS);
        ASSERT_TRUE(c.put(&a));
    });
    Client  cl(peer.port, kF1_7100, kF2_7100);
    ArcUser user = {};
    char   *migr = nullptr;
    // The outputs split up: the user goes into the caller's record, the migration text is
    // allocated for the caller, and the remaining login data is stored in the server record.
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_SERVER_LOGIN, "jdoe", "s3cret", &user, &migr),
              ARCCS_PASSWD_CHNG);
    EXPECT_TRUE(cl.connected());
    EXPECT_STREQ(user.userid, "jdoe");
    ASSERT_NE(cl.s->sec_id, nullptr);
    EXPECT_EQ(cl.s->sec_id->uid, 12);
    EXPECT_EQ(cl.s->sec_id->usr_time_out, 600);
    ASSERT_NE(cl.s->system, nullptr);
    EXPECT_EQ(cl.s->system->passwd_exp, 30);
    EXPECT_EQ(cl.s->os_srvr.cp, 819);
    EXPECT_EQ(cl.s->srvr_id[0], 'S');
    EXPECT_EQ(cl.s->support, 0x620u);
    EXPECT_STREQ(cl.s->msg_info.userid, "JDOE");
    EXPECT_STREQ(cl.s->srvr_msg, "change your password");
    ASSERT_NE(migr, nullptr);
    EXPECT_STREQ(migr, "none");
    // The text belongs to the caller, unlike sec_id and system, which stay with the server record
    // and are released in ~Client.
    free(migr);

    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_SERVER_LOGIN, "jdoe", "bad", &user, &migr),
              ARCCS_PERMISSIONS);
    EXPECT_FALSE(cl.connected());
}

// The counter doubles as the expected value: hit number n must carry n in its fourth field, so a
// lost, repeated or reordered hit is noticed.
struct Hits {
    int         n = 0;
    std::string names;
};

// Streams 30 hits against an acknowledgement interval of 25. The first message holds hits 0 to 24;
// the client then acknowledges in a new transaction, and the second message holds hits 25 to 29
// and the closing response.
TEST(XportClient, DocumentQueryAcknowledgesEvery25HitsUnderANewId)
{
    const int    kHits = 30;
    Peer         peer([&](Peer &p) {
        PeerConn        c(p.accept_one());
        ArcXPortRequest r;
        ASSERT_TRUE(c.get(&r));
        /* Without level 2114 the query goes out in its oldest form. */
        EXPECT_EQ(r.func, XPORT_DOC_QUERY);
        EXPECT_EQ(r.resp_ack, 25u);
        EXPECT_STREQ(r.parms.doc_delete.sql, "name = 'Smith'");
        ArcApplGroup *g = r.parms.doc_delete.appl_grp;
        ASSERT_NE(g, nullptr);
        uint32_t first_id = c.xp->out_id;
        // One document serves for all hits; only its fourth field changes between the responses.
        ArcDoc  *d = samples::zalloc<ArcDoc>();
        samples::doc(d);
        for (int i = 0; i < kHits; ++i) {
            if (i == 25) {
                ArcXPortRequest ack;
                // Reading the acknowledgement advances the peer's id, so the message opened by the
                // put() for hit 25 goes out under the id of the acknowledgement and no longer
                // under that of the query.
                ASSERT_TRUE(c.get(&ack));
                EXPECT_EQ(ack.func, XPORT_ACK);
                EXPECT_NE(ack.arc_srvr, nullptr);
                EXPECT_EQ(c.xp->out_id, first_id + 1);
                ArcXDR_Free(ArcXPORTP_XDRRequest, &ack);
            }
            d->flds[3].i = i;
            ArcXPortResponse a = answer(XPORT_DOC_QUERY);
            a.parms.doc_query.appl_grp = g;
            a.parms.doc_query.doc = d;
            /* Batched: 25 responses in one message, then the rest. */
            ASSERT_TRUE(c.put(&a, i == 0 || i == 25, false));
            if (i == 24) {
                ASSERT_TRUE(ArcXPORTP_XDREndRecord(c.x));
            }
        }
        // A response with a group but no document ends the query. It goes into the message that
        // hit 25 opened and completes it.
        ArcXPortResponse end = answer(XPORT_DOC_QUERY);
        end.parms.doc_query.appl_grp = g;
        ASSERT_TRUE(c.put(&end, false, true));
        // The document is released with the help of its group, and the group belongs to the
        // request, so this order must be kept.
        ArcXDR_FreeDoc(g, d);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
    });
    Client       cl(peer.port, 0, 0);
    ArcApplGroup g = {};
    samples::appl_group(&g);
    Hits hits;
    // The driver passes pri_cb as the first argument of the callback; this is how the captureless
    // lambda below finds its counter.
    cl.s->pri_cb = &hits;
    // The plus sign turns the lambda into a plain function pointer, the form in which the driver
    // takes its callbacks.
    auto cb = +[](void *pri, void *rec) -> int {
        Hits   *h = static_cast<Hits *>(pri);
        ArcDoc *d = static_cast<ArcDoc *>(rec);
        EXPECT_STREQ(d->flds[0].str, "Smith");
        EXPECT_EQ(d->flds[3].i, h->n);
        EXPECT_EQ(d->location, 0);
        ++h->n;
        return 1;
    };
    // The argument list differs from one request code to the next, so the casts give null pointers
    // and sizes the exact type that this form of the call expects.
    EXPECT_EQ(ArcXPORT_ClientRequest(
                  cl.s, XPORT_DOC_QUERY2, &g, "name = 'Smith'", static_cast<ArcDBSeg *>(nullptr),
                  static_cast<ArcTextSearch *>(nullptr), static_cast<ArcAnnSearch *>(nullptr), 0, 0,
                  static_cast<size_t>(ARCCS_DOC_HIT_EXTRA), cb),
              ARCCS_OKAY);
    EXPECT_EQ(hits.n, kHits);
    ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
}

/* The whole of data through the compression pipeline from one type to
 * another ('N' to a type compresses, a type to 'N' expands). */
std::string pipe_all(ArcCompressType from, ArcCompressType to, const std::string &data)
{
    // Any failure other than of the init shows only as missing output, which the comparisons in
    // the tests then catch.
    ArcCompressHandle h = nullptr;
    EXPECT_EQ(ArcCOMP_CompressInit(from, to, 0, 0, nullptr, &h), ARC_COMP_RC_OKAY);
    std::string       out;
    std::vector<char> chunk(4096);
    bool              ending = false;
    for (;;) {
        // The whole input is offered on each round, and output is collected when the chunk is
        // full. The first NEED_INPUT means that data is used up; from then on a length of 0 asks
        // the pipeline to finish. A second NEED_INPUT, or any other result, ends the loop.
        size_t    got = 0;
        ArcCompRC rc = ArcCOMP_CompressData(
            h, reinterpret_cast<unsigned char *>(const_cast<char *>(data.data())),
            ending ? 0 : data.size(), reinterpret_cast<unsigned char *>(chunk.data()), chunk.size(),
            &got);
        if (rc == ARC_COMP_RC_OUTPUT_FULL)
            out.append(chunk.data(), got);
        else if (rc == ARC_COMP_RC_NEED_INPUT && !ending)
            ending = true;
        else
            break;
    }
    ArcCOMP_CompressTerm(h);
    return out;
}

// Records what a download delivers: the joined data, the size of each call, and the calls that
// came without a buffer.
struct Sink {
    std::string           data;
    std::vector<size_t>   sizes;
    int                   empty_calls = 0;
    // Runs inside the callback after the first piece, on the thread that made the request. The
    // cancel test uses it to act while the download is under way.
    std::function<void()> on_first;
};

int sink_cb(void *pri, char *buf, size_t len)
{
    Sink *s = static_cast<Sink *>(pri);
    // A call with a null buffer reports a document without data. It is counted apart, so that a
    // test can tell one such call from no call at all.
    if (buf == nullptr) {
        ++s->empty_calls;
        return 1;
    }
    s->data.append(buf, len);
    s->sizes.push_back(len);
    if (s->sizes.size() == 1 && s->on_first)
        s->on_first();
    return 1;
}

/* Sends the pieces of a download, acknowledged every second response,
 * then the final response without data. */
void serve_download(PeerConn &c, ArcCompressType letter, const std::vector<std::string> &pieces)
{
    // Since an ASSERT here returns only from this helper, the calling script continues with its
    // next step after a failure.
    ArcXPortRequest r;
    ASSERT_TRUE(c.get(&r));
    EXPECT_EQ(r.func, XPORT_DOC_GET1);
    EXPECT_EQ(r.resp_ack, 2u);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // After two responses the client acknowledges, so the request has to be read before the
        // third, fifth and later odd pieces are sent. With three pieces there is one
        // acknowledgement, before the piece with index 2.
        if (i != 0 && i % 2 == 0) {
            ArcXPortRequest ack;
            ASSERT_TRUE(c.get(&ack));
            EXPECT_EQ(ack.func, XPORT_ACK);
            ArcXDR_Free(ArcXPORTP_XDRRequest, &ack);
        }
        ArcXPortResponse a = answer(XPORT_DOC_GET1);
        a.parms.doc_get.comp_type = letter;
        a.parms.doc_get.ann_type = 'Y';
        a.parms.doc_get.buf = const_cast<char *>(pieces[i].data());
        a.parms.doc_get.size = static_cast<uint32_t>(pieces[i].size());
        ASSERT_TRUE(c.put(&a));
    }
    // The loop reads an acknowledgement only when another piece follows. With an even number of
    // pieces the last one is still due, and it has to be read before the final response so that
    // this goes out under the new id.
    if (!pieces.empty() && pieces.size() % 2 == 0) {
        ArcXPortRequest ack;
        ASSERT_TRUE(c.get(&ack));
        EXPECT_EQ(ack.func, XPORT_ACK);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &ack);
    }
    // The pieces leave the location at zero, so the 3 that the tests find in the document can only
    // have come from this last response.
    ArcXPortResponse end = answer(XPORT_DOC_GET1);
    end.parms.doc_get.location = 3;
    end.parms.doc_get.ann_type = 'Y';
    ASSERT_TRUE(c.put(&end));
}

// The caller's document must have its handle set, because the annotation mark of the answer is
// written there. The sink has to outlive the call, as pri_cb points to it.
ArcCS download(Client &cl, ArcDoc *doc, Sink *sink)
{
    cl.s->pri_cb = sink;
    return ArcXPORT_ClientRequest(cl.s, XPORT_DOC_GET1, static_cast<ArcApplGroup *>(nullptr),
                                  static_cast<ArcAppl *>(nullptr),
                                  static_cast<ArcStorageNode *>(nullptr), doc,
                                  static_cast<ArcResHandle *>(nullptr), 'A', 'O', 'N', sink_cb);
}

// Three downloads over one connection: pieces passed on as they came, a compressed stream that the
// client expands, and a document without data.
TEST(XportClient, DownloadInPiecesPlainCompressedAndEmpty)
{
    std::vector<char> big(100000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    // 'N' to 'O' compresses, so this produces the stream that a server would send under the letter
    // 'O'.
    std::string zs = pipe_all('N', 'O', std::string(big.begin(), big.end()));
    ASSERT_GT(zs.size(), 3u);
    // The cuts ignore the structure of the stream, so the client has to carry its expansion state
    // from piece to piece. The last part takes the remainder: 100 bytes would be cut into 33, 33
    // and 34.
    std::string third = zs.substr(0, zs.size() / 3);
    std::string rest1 = zs.substr(zs.size() / 3, zs.size() / 3);
    std::string rest2 = zs.substr(2 * (zs.size() / 3));

    struct Case {
        const char              *name;
        ArcCompressType          letter;
        std::vector<std::string> pieces;
        std::string              want;
        // The sizes of the callback's calls. Plain pieces keep their borders, 3, 4 and 2 bytes.
        // Expanded data comes in blocks of 32767 whatever the pieces were: three full blocks are
        // 98301 bytes, which leaves 1699 of the 100000.
        std::vector<size_t>      sizes;
        int                      empty_calls;
    } cases[] = {
        {"plain", 'D', {"abc", "defg", "hi"}, "abcdefghi", {3, 4, 2}, 0},
        {"zlib",
         'O',
         {third, rest1, rest2},
         std::string(big.begin(), big.end()),
         {32767, 32767, 32767, 100000 - 3 * 32767},
         0},
        {"nothing", 'D', {}, "", {}, 1},
    };
    Peer         peer([&](Peer &p) {
        PeerConn c(p.accept_one());
        for (const Case &k : cases)
            serve_download(c, k.letter, k.pieces);
    });
    Client       cl(peer.port, 0x00100000u, 0);
    ArcDocHandle h = {};
    ArcDoc       doc = {};
    doc.handle = &h;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Sink sink;
        EXPECT_EQ(download(cl, &doc, &sink), ARCCS_OKAY);
        EXPECT_EQ(sink.data, k.want);
        EXPECT_EQ(sink.sizes, k.sizes);
        EXPECT_EQ(sink.empty_calls, k.empty_calls);
        EXPECT_EQ(doc.location, 3);
        EXPECT_EQ(h.annot, 'Y');
    }
}

// The cancel is sent by a second thread while the first is still inside its data callback. It goes
// out as a new transaction, and from then on answers under the old id no longer count.
TEST(XportClient, CancelFromAnotherThreadDuringADownload)
{
    Peer         peer([&](Peer &p) {
        PeerConn        c(p.accept_one());
        ArcXPortRequest r;
        ASSERT_TRUE(c.get(&r));
        ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
        std::string      piece = "first";
        ArcXPortResponse a = answer(XPORT_DOC_GET1);
        a.parms.doc_get.comp_type = 'D';
        // Five bytes without the terminator; the size alone marks the end of the piece.
        a.parms.doc_get.buf = &piece[0];
        a.parms.doc_get.size = 5;
        ASSERT_TRUE(c.put(&a));
        /* A piece already on its way under the old id: dropped. */
        ASSERT_TRUE(c.put(&a));
        ArcXPortRequest cancel;
        // Moves the peer to the id of the cancel, so the answer below is the first one the client
        // accepts after it. Without the dropped duplicate the sink would hold "firstfirst".
        ASSERT_TRUE(c.get(&cancel));
        EXPECT_EQ(cancel.func, XPORT_CANCEL);
        EXPECT_NE(cancel.arc_srvr, nullptr);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &cancel);
        ArcXPortResponse done = answer(XPORT_CANCEL, ARCCS_CANCEL);
        ASSERT_TRUE(c.put(&done));
    });
    Client       cl(peer.port, 0x00100000u, 0);
    ArcDocHandle h = {};
    ArcDoc       doc = {};
    doc.handle = &h;
    Sink sink;
    // The callback waits for the cancelling thread, so ArcXPORT_ClientCancel has to return while
    // the request is still in progress. If it waited for the connection to become free, the join
    // would never end.
    sink.on_first = [&] {
        std::thread t([&] {
            // The flag is set before the call, so the cancel is already marked in the server
            // record when its request is sent.
            ArcCS_Flags1Set(cl.s, ARC_FLAGS1_CANCEL);
            ArcXPORT_ClientCancel(cl.s);
        });
        t.join();
    };
    EXPECT_EQ(download(cl, &doc, &sink), ARCCS_CANCEL);
    EXPECT_EQ(sink.data, "first");
    // A cancelled request gives up its connection, even though the cancel itself was answered
    // properly.
    EXPECT_FALSE(cl.connected());
    EXPECT_EQ(ArcCS_Flags1Get(cl.s) & ARC_FLAGS1_CANCEL_SENDING, 0u);
    ArcCS_Flags1Clear(cl.s, ARC_FLAGS1_CANCEL);
}

// The two promises fix the order without any sleeping: the second call starts only when the peer
// holds the first request, and the peer answers only when the second call has returned.
TEST(XportClient, SecondThreadOnABusyConnectionGetsInProgress)
{
    std::promise<void> got_request, release;
    auto               released = release.get_future().share();
    Peer               peer([&](Peer &p) {
        PeerConn        c(p.accept_one());
        ArcXPortRequest r;
        ASSERT_TRUE(c.get(&r));
        EXPECT_EQ(r.func, XPORT_GET_CDID);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
        got_request.set_value();
        released.wait();
        ArcXPortResponse a = answer(XPORT_GET_CDID);
        a.parms.user_add.id = 4711;
        ASSERT_TRUE(c.put(&a));
    });
    Client             cl(peer.port, kF1_7100, kF2_7100);
    int32_t            cdid = 0;
    ArcCS              first = ARCCS_FAILED;
    std::thread        a([&] { first = ArcXPORT_ClientRequest(cl.s, XPORT_GET_CDID, &cdid); });
    // From here on the first request is known to be on the wire and unanswered, so the connection
    // is certainly busy.
    got_request.get_future().wait();
    int32_t other = 0;
    // Refused at once and without sending anything; had it waited for its turn instead, the test
    // would hang, because the answer is held back until this call returns.
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_GET_CDID, &other), ARCCS_IN_PROGRESS);
    // Must come before the join, since the first thread cannot finish until its answer arrives.
    release.set_value();
    a.join();
    EXPECT_EQ(first, ARCCS_OKAY);
    // The first request gets its own answer unharmed, and the refused caller's output stays as it
    // was.
    EXPECT_EQ(cdid, 4711);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(cl.connected());
}

// Covers both ways of taking an answer: a value written into an output, and data passed to a
// callback.
TEST(XportClient, AnAnswerOfAnotherCodeIsRefused)
{
    /* The driver reads an answer's records by its own request's code: an
     * answer naming another code is a failure, and nothing of it reaches
     * the caller. */
    struct Case {
        const char  *name;
        ArcXPortFunc asked;
        ArcXPortFunc answered;
    } cases[] = {
        {"value", XPORT_GET_CDID, XPORT_STRING_LENGTH},
        {"download", XPORT_DOC_GET1, XPORT_RES_GET},
    };
    Peer   peer([&](Peer &p) {
        for (const Case &k : cases) {
            PeerConn        c(p.accept_one());
            ArcXPortRequest r;
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.func, k.asked);
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            ArcXPortResponse a = answer(k.answered);
            char             piece[] = "abc";
            // The foreign answer is filled with content that would look valid for the request
            // asked. Apart from the code it is a proper piece of three bytes or a proper id, so
            // the code alone can be the reason for the refusal.
            if (k.answered == XPORT_RES_GET) {
                a.parms.doc_get.comp_type = 'D';
                a.parms.doc_get.buf = piece;
                a.parms.doc_get.size = 3;
            } else {
                a.parms.user_add.id = 4711;
            }
            ASSERT_TRUE(c.put(&a));
        }
    });
    // One connection for each case, to match the peer's accept in its loop.
    Client cl(peer.port, 0x00100000u | ARC_FLAGS1_DISCONNECT, 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ArcCS   rc;
        Sink    sink;
        int32_t cdid = 0;
        if (k.asked == XPORT_GET_CDID) {
            rc = ArcXPORT_ClientRequest(cl.s, XPORT_GET_CDID, &cdid);
        } else {
            ArcDocHandle h = {};
            ArcDoc       doc = {};
            doc.handle = &h;
            rc = download(cl, &doc, &sink);
        }
        EXPECT_EQ(rc, ARCCS_FAILED);
        // Neither output may show a trace of the answer. For the download this includes the call
        // with a null buffer, which would report an empty document instead of a failure.
        EXPECT_EQ(cdid, 0);
        EXPECT_EQ(sink.empty_calls, 0);
        EXPECT_TRUE(sink.sizes.empty());
        EXPECT_FALSE(cl.connected());
    }
}

// The chunks of an upload and the index of the next one to hand out.
struct Source {
    std::vector<std::string> chunks;
    size_t                   next = 0;
};

int source_cb(void *pri, char **buf, size_t *len)
{
    Source *s = static_cast<Source *>(pri);
    // A null buffer of length 0 ends the upload. next is not advanced here, so after a complete
    // upload it equals the number of chunks.
    if (s->next == s->chunks.size()) {
        *buf = nullptr;
        *len = 0;
        return 0;
    }
    // Each chunk is copied to malloc'ed memory, as the return value of 1 passes the buffer to the
    // driver, which frees it. Handing out the string's own memory would free it twice.
    const std::string &c = s->chunks[s->next++];
    *buf = static_cast<char *>(malloc(c.size()));
    memcpy(*buf, c.data(), c.size());
    *len = c.size();
    return 1; /* the driver frees it */
}

/* The description of a document add: a sample group and one document. */
struct AddDesc {
    // The group, the list entry and the document form one unit and are released together. They can
    // serve several uploads, since the requests leave them unchanged.
    ArcApplGroup g = {};
    ArcDocList   list = {};
    ArcDoc      *d = nullptr;
    AddDesc()
    {
        samples::appl_group(&g);
        d = samples::zalloc<ArcDoc>();
        samples::doc(d);
        // A plain structure copy: the entry shares its field values with d. They are therefore
        // released once, through d, and the entry must not be freed on its own.
        list.doc = *d;
    }
    ~AddDesc()
    {
        // The document goes first, because the group is needed to release its fields.
        ArcXDR_FreeDoc(&g, d);
        ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
    }
};

// An upload is one request with the description, then data requests, and an empty one at the end.
// After every second request the client waits for an acknowledgement and then goes on in a new
// transaction. The group of requests between two acknowledgements shares one message.
TEST(XportClient, UploadSendsDataRequestsAcknowledgedEverySecondRequest)
{
    std::string text;
    // Gives 5000 times 13 = 65000 bytes, cut below into chunks of 30000 and 35000.
    for (int i = 0; i < 5000; ++i)
        text += "line of text ";
    struct Case {
        const char              *name;
        ArcCompressType          type;      /* given in the description */
        ArcCompressType          sent_type; /* as it goes out */
        std::vector<std::string> chunks;
    } cases[] = {
        {"as given", 'D', 'D', {std::string(1000, 'a'), std::string(1000, 'b'), "c"}},
        {"compressed", 'N', 'L', {text.substr(0, 30000), text.substr(30000)}},
    };
    Peer    peer([&](Peer &p) {
        PeerConn c(p.accept_one());
        for (const Case &k : cases) {
            ArcXPortRequest r;
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.func, XPORT_DOC_ADD1);
            EXPECT_EQ(r.req_ack, 2u);
            // Only the first request is marked as the description; the data requests that follow
            // have 0 here and carry no server record.
            EXPECT_EQ(r.parms.doc_add.doc, 1);
            EXPECT_EQ(r.parms.doc_add.is_func, 1);
            EXPECT_EQ(r.parms.doc_add.comp_type, k.sent_type);
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            std::string got;
            // The description counts as the first request. With three chunks, the first chunk is
            // number 2 and is acknowledged, the second is number 3, the third is number 4 and is
            // acknowledged, and the empty request is number 5.
            int         count = 1;
            bool        new_xact = false;
            for (;;) {
                // The number of data requests is left open, since compressed data need not go out
                // in the chunks the callback supplied.
                ASSERT_TRUE(c.get(&r, new_xact));
                EXPECT_EQ(r.arc_srvr, nullptr);
                EXPECT_EQ(r.parms.doc_add.doc, 0);
                bool last = r.parms.doc_add.buf_len == 0;
                got.append(r.parms.doc_add.buf != nullptr ? r.parms.doc_add.buf : "",
                           r.parms.doc_add.buf_len);
                ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
                // Worked out before the test for the last request, so the value always describes
                // the next one to be read: a new transaction after an even number of requests, the
                // same message otherwise.
                new_xact = ++count % 2 == 0;
                // The empty request is never acknowledged. It gets the real answer after the loop,
                // even if its number is even.
                if (last)
                    break;
                if (new_xact) {
                    ArcXPortResponse ack = answer(XPORT_ACK);
                    ASSERT_TRUE(c.put(&ack));
                }
            }
            std::string all;
            for (const std::string &s : k.chunks)
                all += s;
            // For the compressed case what arrived is expanded again before the comparison, so the
            // exact compressed bytes do not matter.
            EXPECT_EQ(k.sent_type == 'L' ? pipe_all('L', 'N', got) : got, all);
            ArcXPortResponse a = answer(XPORT_DOC_ADD1);
            SAMPLE_PUT(a.parms.doc_add.hndl.name, "7FAAA");
            a.parms.doc_add.hndl.len = static_cast<uint32_t>(all.size());
            ASSERT_TRUE(c.put(&a));
        }
    });
    Client  cl(peer.port, 0x00100000u, 0);
    AddDesc desc;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Source src;
        src.chunks = k.chunks;
        cl.s->pri_cb = &src;
        ArcDocHandle h = {};
        EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_DOC_ADD1, &desc.g,
                                         static_cast<ArcStorageNode *>(nullptr),
                                         static_cast<ArcStorageNode *>(nullptr), &desc.list, &h, 0u,
                                         0u, static_cast<int>(k.type), 'N', source_cb),
                  ARCCS_OKAY);
        EXPECT_STREQ(h.name, "7FAAA");
        // Shows that the driver asked the callback until the chunks ran out.
        EXPECT_EQ(src.next, k.chunks.size());
        // Memory that the driver may have put into the handle belongs to the caller; free()
        // accepts a null pointer if there was none.
        free(h.extra_info);
    }
}

TEST(XportClient, AnUploadBlockLongerThanARequestCarriesFails)
{
    /* A data request carries a 32-bit length: a longer block from the
     * source callback must fail the call, not go out cut to its low 32
     * bits. (The block claims more than it holds; nothing may read it.) */
    static char small[] = "abc";
    // Statics can be used without a capture, and only a lambda without captures converts to a
    // function pointer.
    static int  calls = 0;
    // The length is chosen so that its low 32 bits are 3, exactly the size of "abc". Cut to 32
    // bits, the block would pass as a normal upload. The return value is 0, because the static
    // buffer must not be freed by the driver.
    auto        huge = +[](void *, char **buf, size_t *len) -> int {
        *buf = calls++ == 0 ? small : nullptr;
        *len = *buf != nullptr ? (static_cast<size_t>(1) << 32) + 3 : 0;
        return 0;
    };
    // Declared outside the inner block: the block's end joins the peer thread, and only then is it
    // sound to read what the thread collected.
    std::string received;
    ArcCS       rc = ARCCS_OKAY;
    {
        Peer         peer([&](Peer &p) {
            PeerConn        c(p.accept_one());
            ArcXPortRequest r;
            // Failing before the description is sent is as good as failing after it, so a missing
            // request is no error here.
            if (!c.get(&r))
                return; /* the client gave up before sending */
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            /* Acknowledged every second request, as the upload test does. */
            bool new_xact = false;
            // Plays a complete upload instead of stopping at the first surprise. If the driver did
            // send the shortened block, the call would succeed and the checks at the end would
            // report it, rather than the test hanging.
            for (int count = 1; c.get(&r, new_xact);) {
                bool last = r.parms.doc_add.buf_len == 0;
                received.append(r.parms.doc_add.buf != nullptr ? r.parms.doc_add.buf : "",
                                r.parms.doc_add.buf_len);
                ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
                // The empty request gets the final answer, others an acknowledgement when one is
                // due.
                ArcXPortResponse a = answer(last ? XPORT_DOC_ADD1 : XPORT_ACK);
                new_xact = ++count % 2 == 0;
                if (last || new_xact)
                    c.put(&a);
                if (last)
                    break;
            }
        });
        Client       cl(peer.port, 0x00100000u | ARC_FLAGS1_DISCONNECT, 0);
        AddDesc      desc;
        ArcDocHandle h = {};
        rc = ArcXPORT_ClientRequest(cl.s, XPORT_DOC_ADD1, &desc.g,
                                    static_cast<ArcStorageNode *>(nullptr),
                                    static_cast<ArcStorageNode *>(nullptr), &desc.list, &h, 0u, 0u,
                                    static_cast<int>('D'), 'N', huge);
        free(h.extra_info);
    }
    EXPECT_EQ(rc, ARCCS_FAILED);
    EXPECT_EQ(received, "");
}

// Both sides of a bulk retrieval: the documents to ask for, and the ids and data that come back.
// ids and data run in parallel, so data[i] belongs to ids[i].
struct Bulk {
    ArcApplGroup            *g = nullptr;
    std::vector<ArcDoc *>    docs;
    size_t                   next = 0;
    std::vector<int32_t>     ids;
    std::vector<std::string> data;
};

// The client sends the call and its documents in one message, closed by a request without a
// document. The peer then answers for each document with a handle response and the data pieces
// that belong to it.
TEST(XportClient, BulkRetrievalSendsHandlesAndTakesHandlesAndData)
{
    Peer         peer([&](Peer &p) {
        PeerConn        c(p.accept_one());
        ArcXPortRequest call, first, second, last;
        ASSERT_TRUE(c.get(&call));
        EXPECT_EQ(call.func, XPORT_DOC_BULK_PROCESS1);
        EXPECT_EQ(call.parms.doc_bulk_process.call, 1);
        EXPECT_EQ(call.parms.doc_bulk_process.ann_type, 'N');
        EXPECT_EQ(call.req_ack, 50u);
        EXPECT_EQ(call.resp_ack, 2u);
        // Read without a new transaction, since the documents follow the call in the same message.
        ASSERT_TRUE(c.get(&first, false));
        EXPECT_EQ(first.parms.doc_bulk_process.new_ag, 1);
        ASSERT_NE(first.parms.doc_bulk_process.appl_grp, nullptr);
        /* The second document is typed by the group sent with the first. */
        memset(&second, 0, sizeof second);
        // Decoded by hand, because get() would zero the request and with it the group that has to
        // be set beforehand.
        c.x->x_op = ARCXDR_OP_DECODE;
        second.parms.doc_bulk_process.appl_grp = first.parms.doc_bulk_process.appl_grp;
        ASSERT_TRUE(ArcXPORTP_XDRRequest(c.x, &second, 0));
        // The group is sent only when it changes, so the second document of the same group comes
        // without it.
        EXPECT_EQ(second.parms.doc_bulk_process.new_ag, 0);
        ASSERT_NE(second.parms.doc_bulk_process.doc, nullptr);
        EXPECT_EQ(second.parms.doc_bulk_process.doc->flds[3].i, 2);
        ASSERT_TRUE(c.get(&last, false));
        EXPECT_EQ(last.parms.doc_bulk_process.doc, nullptr);
        // first is released last: it holds the group that second still points to.
        for (ArcXPortRequest *r : {&call, &second, &last, &first})
            ArcXDR_Free(ArcXPORTP_XDRRequest, r);

        // A response with handle set opens the next document; the pieces after it belong to that
        // document.
        auto handle = [&](int32_t id) {
            ArcXPortResponse a = answer(XPORT_DOC_BULK_PROCESS1);
            a.parms.doc_get.handle = 1;
            a.parms.doc_get.len = 9;
            a.parms.doc_get.ann_type = 'N';
            a.parms.doc_get.id = id;
            ASSERT_TRUE(c.put(&a));
        };
        auto piece = [&](const char *text) {
            ArcXPortResponse a = answer(XPORT_DOC_BULK_PROCESS1);
            a.parms.doc_get.buf = const_cast<char *>(text);
            a.parms.doc_get.size = static_cast<uint32_t>(strlen(text));
            a.parms.doc_get.comp_type = 'D';
            ASSERT_TRUE(c.put(&a));
        };
        handle(1);
        piece("abc");
        piece("def");
        ArcXPortRequest ack;
        // Only the data pieces count towards the interval of 2: the acknowledgement is due after
        // "abc" and "def", and the handle response before them is not included.
        ASSERT_TRUE(c.get(&ack));
        EXPECT_EQ(ack.func, XPORT_ACK);
        ArcXDR_Free(ArcXPORTP_XDRRequest, &ack);
        handle(2);
        piece("ghi");
        ArcXPortResponse end = answer(XPORT_DOC_BULK_PROCESS1);
        ASSERT_TRUE(c.put(&end));
    });
    Client       cl(peer.port, 0x00100000u, 0);
    ArcApplGroup g = {};
    samples::appl_group(&g);
    Bulk b;
    b.g = &g;
    for (int i = 1; i <= 2; ++i) {
        ArcDoc *d = samples::zalloc<ArcDoc>();
        samples::doc(d, "Smith", i);
        b.docs.push_back(d);
    }
    cl.s->pri_cb = &b;
    auto handles = +[](void *pri, ArcXPortBulkItem *item) -> int {
        Bulk *b = static_cast<Bulk *>(pri);
        // Fills in one document for each call. The id is the position counted from 1, so the
        // documents get 1 and 2. When none are left the item is not touched, and its missing
        // document ends the list. The documents remain the property of the test.
        if (b->next < b->docs.size()) {
            item->appl_grp = b->g;
            item->doc = b->docs[b->next];
            item->id = static_cast<int32_t>(++b->next);
        }
        return 0;
    };
    auto hits = +[](void *pri, void *rec) -> int {
        Bulk *b = static_cast<Bulk *>(pri);
        b->ids.push_back(static_cast<ArcXPortBulkHit *>(rec)->id);
        // Starts an empty text for the new document, so the pieces that follow have a place to go
        // and a document without data would still keep its position.
        b->data.emplace_back();
        return 1;
    };
    auto data = +[](void *pri, char *buf, size_t len) -> int {
        Bulk *b = static_cast<Bulk *>(pri);
        // Pieces are appended to the most recent hit, which works because the driver reports a hit
        // before its data.
        if (buf != nullptr && !b->data.empty())
            b->data.back().append(buf, len);
        return 1;
    };
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_DOC_BULK_PROCESS1, 0, 'N', handles, hits, data),
              ARCCS_OKAY);
    EXPECT_EQ(b.ids, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(b.data, (std::vector<std::string>{"abcdef", "ghi"}));
    // The documents before the group, as the group is needed to release their fields.
    for (ArcDoc *d : b.docs)
        ArcXDR_FreeDoc(&g, d);
    ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
}

int exchange_cb(ArcServer *, const char *in, size_t in_len, char **out, size_t *out_len)
{
    // The block is compared by its length, as it need not be terminated. Any unknown block returns
    // nonzero, which makes the request fail with ARCCS_FAILED.
    if (std::string(in, in_len) != "challenge")
        return 1;
    *out = strdup("answer");
    *out_len = 6;
    return 0;
}

// The logon goes back and forth in blocks until the server answers without one. The first round
// succeeds; in the second the client's own callback refuses the block, and the client gives up the
// connection.
TEST(XportClient, UnifiedLogonExchangesBlocksRefusalCloses)
{
    Peer   peer([&](Peer &p) {
        for (const char *challenge : {"challenge", "other"}) {
            PeerConn        c(p.accept_one());
            ArcXPortRequest r;
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.func, XPORT_SERVER_UNIFIED_LOGIN);
            EXPECT_EQ(r.parms.unified_login.data, 0);
            EXPECT_STREQ(r.parms.unified_login.userid, "jdoe");
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            ArcXPortResponse a = answer(XPORT_SERVER_UNIFIED_LOGIN);
            // A set data member marks an answer that carries a block for the callback; the answer
            // below, which leaves it zero, finishes the logon and brings the user id.
            a.parms.unified_login.data = 1;
            a.parms.unified_login.buf = const_cast<char *>(challenge);
            a.parms.unified_login.size = static_cast<uint32_t>(strlen(challenge));
            ASSERT_TRUE(c.put(&a));
            if (strcmp(challenge, "other") == 0)
                continue; /* refused by the client, which closes */
            // The client's reply is a new transaction, not a continuation of the first message.
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.parms.unified_login.data, 1);
            EXPECT_EQ(std::string(r.parms.unified_login.buf, r.parms.unified_login.size), "answer");
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            a = answer(XPORT_SERVER_UNIFIED_LOGIN);
            SAMPLE_PUT(a.parms.unified_login.userid, "JDOE");
            ASSERT_TRUE(c.put(&a));
            ASSERT_TRUE(c.get(&r));
            EXPECT_EQ(r.func, XPORT_SERVER_LOGOFF);
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            a = answer(XPORT_SERVER_LOGOFF);
            ASSERT_TRUE(c.put(&a));
        }
    });
    Client cl(peer.port, kF1_7100, kF2_7100);
    char   user[129] = "";
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_SERVER_UNIFIED_LOGIN, "jdoe", user, exchange_cb),
              ARCCS_OKAY);
    // The capitals show that the name comes from the server's answer and not from the "jdoe"
    // passed in.
    EXPECT_STREQ(user, "JDOE");
    EXPECT_TRUE(cl.connected());
    ArcCS_Flags1Set(cl.s, ARC_FLAGS1_DISCONNECT);
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_SERVER_LOGOFF), ARCCS_OKAY);
    // The second logon needs a fresh connection, hence the logoff in disconnect mode above. The
    // flag is cleared again so that the close expected below is due to the refusal and not to the
    // mode.
    ArcCS_Flags1Clear(cl.s, ARC_FLAGS1_DISCONNECT);
    EXPECT_EQ(ArcXPORT_ClientRequest(cl.s, XPORT_SERVER_UNIFIED_LOGIN, "jdoe", user, exchange_cb),
              ARCCS_FAILED);
    EXPECT_FALSE(cl.connected());
}

/* ---- arguments and results of the call forms ------------------------------------------ */

/* One exchange of the table below: the peer checks the request the call
 * made of its arguments and answers; the client checks what the answer
 * left in the caller's records and outputs. */
struct FormCase {
    const char                      *name;
    // Runs on the peer's thread and client on the test's own, so the two may share only data that
    // neither changes.
    std::function<void(PeerConn &)>  peer;
    std::function<void(ArcServer *)> client;
};

/* The request of the case, decoded and released after the check. */
void with_request(PeerConn &c, ArcXPortFunc func,
                  const std::function<void(ArcXPortRequest &)> &check)
{
    // The request is valid only during the check: its texts and records are released right after,
    // and a check must not keep pointers to them.
    ArcXPortRequest r;
    ASSERT_TRUE(c.get(&r));
    EXPECT_EQ(r.func, func);
    check(r);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
}

void run_form_cases(const std::vector<FormCase> &cases)
{
    Peer   peer([&](Peer &p) {
        for (const FormCase &k : cases) {
            // Traces apply to the thread that sets them, so both loops name the case for
            // themselves.
            SCOPED_TRACE(k.name);
            // Each case has a connection of its own. The disconnect flag given to the client makes
            // it close after each request, and both loops go through the cases in the same order.
            PeerConn c(p.accept_one());
            k.peer(c);
        }
    });
    Client cl(peer.port, kF1_7100 | ARC_FLAGS1_DISCONNECT, kF2_7100);
    for (const FormCase &k : cases) {
        SCOPED_TRACE(k.name);
        k.client(cl.s);
        // A case may have pointed this at one of its own locals, which are gone by now.
        cl.s->pri_cb = nullptr;
    }
}

// Each case starts from zeroed or known records and lets the peer answer with recognisable values,
// so a member that was not taken over, or was put in the wrong place, shows at once.
TEST(XportClient, SingleAnswersAreTakenIntoTheCallersRecordsAndOutputs)
{
    ArcFolder sample_folder = {};
    samples::folder(&sample_folder);
    auto updater = [](ArcXPortResponse &a) {
        SAMPLE_PUT(a.parms.user_add.upd_userid, "admin");
        // Larger than 32 bits can hold (the limit is 4294967295), so a date cut on its way would
        // not compare equal.
        a.parms.user_add.upd_date = 5000000000;
    };
    std::vector<FormCase> cases = {
        {"new folder id and updater",
         [&](PeerConn &c) {
             with_request(c, XPORT_FOLDER_ADD, [](ArcXPortRequest &) {});
             ArcXPortResponse a = answer(XPORT_FOLDER_ADD);
             a.parms.user_add.id = 44;
             updater(a);
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcFolder f = {};
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_FOLDER_ADD, &f), ARCCS_OKAY);
             EXPECT_EQ(f.fid, 44);
             EXPECT_STREQ(f.upd_userid, "admin");
             EXPECT_EQ(f.upd_date, 5000000000);
         }},
        {"an update without a record to write into",
         [&](PeerConn &c) {
             with_request(c, XPORT_FOLDER_UPDATE, [](ArcXPortRequest &r) {
                 // With no record given, the answer's updater has nowhere to go; the driver has to
                 // skip it and still report success.
                 EXPECT_EQ(r.parms.folder_add.folder, nullptr);
             });
             ArcXPortResponse a = answer(XPORT_FOLDER_UPDATE);
             updater(a);
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             EXPECT_EQ(
                 ArcXPORT_ClientRequest(s, XPORT_FOLDER_UPDATE, static_cast<ArcFolder *>(nullptr)),
                 ARCCS_OKAY);
         }},
        {"new group id and short name",
         [&](PeerConn &c) {
             with_request(c, XPORT_APPLGROUP_ADD,
                          [](ArcXPortRequest &r) { EXPECT_EQ(r.parms.applgroup_add.sid, 3); });
             ArcXPortResponse a = answer(XPORT_APPLGROUP_ADD);
             a.parms.user_add.id = 5002;
             SAMPLE_PUT(a.parms.user_add.agid_name, "AAB");
             updater(a);
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcApplGroup g = {};
             samples::appl_group(&g);
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_ADD, &g, 3), ARCCS_OKAY);
             EXPECT_EQ(g.agid, 5002);
             EXPECT_STREQ(g.agid_name, "AAB");
             EXPECT_EQ(g.upd_date, 5000000000);
             ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
         }},
        {"new node id, 16 bits signed",
         [&](PeerConn &c) {
             with_request(c, XPORT_SNODE_ADD,
                          [](ArcXPortRequest &r) { EXPECT_EQ(r.parms.snode_add.sid, 9); });
             ArcXPortResponse a = answer(XPORT_SNODE_ADD);
             // A negative id shows a wrong conversion: read as unsigned, the 16 bits of -2 would
             // give 65534.
             a.parms.user_add.nid = -2;
             updater(a);
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcStorageNode n = {};
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_SNODE_ADD, &n, 9), ARCCS_OKAY);
             EXPECT_EQ(n.nid, -2);
             EXPECT_STREQ(n.upd_userid, "admin");
         }},
        {"a record handed out",
         [&](PeerConn &c) {
             with_request(c, XPORT_FOLDER_GET_INFO, [](ArcXPortRequest &r) {
                 EXPECT_EQ(r.parms.folder_query.fid, 44);
                 EXPECT_STREQ(r.parms.folder_query.ids, "= 12");
             });
             ArcXPortResponse a = answer(XPORT_FOLDER_GET_INFO);
             a.parms.user_add.folder = &sample_folder;
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcFolder *f = nullptr;
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_FOLDER_GET_INFO, 44, "= 12", &f),
                       ARCCS_OKAY);
             ASSERT_NE(f, nullptr);
             EXPECT_STREQ(f->name, "Invoices");
             EXPECT_EQ(f->flds_num, 2);
             // The record was allocated while decoding and now belongs to the caller.
             samples::release(ArcXDR_ArcFolder, f);
         }},
        {"a load id into a 12-byte buffer",
         [&](PeerConn &c) {
             with_request(c, XPORT_GET_LOAD_ID,
                          [](ArcXPortRequest &r) { EXPECT_EQ(r.parms.applgroup_add.agid, 5001); });
             ArcXPortResponse a = answer(XPORT_GET_LOAD_ID);
             SAMPLE_PUT(a.parms.user_add.load_id, "5001-1-0-7");
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             // The id has 10 characters, so it fits the 12 bytes together with its terminator.
             char id[12] = "";
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_GET_LOAD_ID, 5001, id), ARCCS_OKAY);
             EXPECT_STREQ(id, "5001-1-0-7");
         }},
        {"a load: rows sent and zeroed, segment and load written back",
         [&](PeerConn &c) {
             with_request(c, XPORT_DOC_LOAD1, [](ArcXPortRequest &r) {
                 EXPECT_EQ(r.parms.doc_delete.rows, 55u);
                 ASSERT_NE(r.parms.doc_delete.seg, nullptr);
                 EXPECT_STREQ(r.parms.doc_delete.seg->table_name, "AAA1");
             });
             ArcXPortResponse a = answer(XPORT_DOC_LOAD1);
             SAMPLE_PUT(a.parms.doc_add.seg.table_name, "AAA2");
             a.parms.doc_add.seg.ins_rows = 99;
             SAMPLE_PUT(a.parms.doc_add.load.name, "LOAD7");
             a.parms.doc_add.load.start = 999;
             a.parms.doc_add.rows = 77;
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcApplGroup g = {};
             samples::appl_group(&g);
             ArcSegment seg = {};
             SAMPLE_PUT(seg.table_name, "AAA1");
             ArcLoad  load = {};
             // Used in both directions: the 55 goes out with the request, and the answer's 77
             // replaces it.
             uint32_t rows = 55;
             EXPECT_EQ(
                 ArcXPORT_ClientRequest(s, XPORT_DOC_LOAD1, &g, static_cast<ArcDocList *>(nullptr),
                                        static_cast<ArcDocArray *>(nullptr), &seg, &load, &rows),
                 ARCCS_OKAY);
             EXPECT_STREQ(seg.table_name, "AAA2");
             EXPECT_EQ(seg.ins_rows, 99u);
             EXPECT_STREQ(load.name, "LOAD7");
             EXPECT_EQ(load.start, 999);
             EXPECT_EQ(rows, 77u);
             ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
         }},
        {"a note's time and table written back",
         [&](PeerConn &c) {
             with_request(c, XPORT_ANN_ADD, [](ArcXPortRequest &r) {
                 ASSERT_NE(r.parms.doc_delete.ann, nullptr);
                 EXPECT_EQ(r.parms.doc_delete.ann->page, 2u);
             });
             ArcXPortResponse a = answer(XPORT_ANN_ADD);
             a.parms.ann_add.time = 1700000500;
             SAMPLE_PUT(a.parms.ann_add.table_name, "AAA3");
             a.parms.ann_add.doc_exp_date = 20000;
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcApplGroup g = {};
             samples::appl_group(&g);
             ArcAnn ann = {};
             ann.page = 2;
             EXPECT_EQ(
                 ArcXPORT_ClientRequest(s, XPORT_ANN_ADD, &g, static_cast<ArcDoc *>(nullptr), &ann),
                 ARCCS_OKAY);
             EXPECT_EQ(ann.time_stamp, 1700000500);
             EXPECT_STREQ(ann.table_name, "AAA3");
             EXPECT_EQ(ann.doc_exp_date, 20000);
             ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
         }},
        {"a location and an owned text out",
         [&](PeerConn &c) {
             with_request(c, XPORT_SM_QUERY, [](ArcXPortRequest &r) {
                 EXPECT_EQ(r.parms.sm_store.sm_mask, 0x83);
                 EXPECT_STREQ(r.parms.sm_store.name, "obj");
                 EXPECT_EQ(r.parms.sm_store.off, 5u);
                 // Has the top bit set, so treating the argument as a signed number on the way
                 // would be noticed.
                 EXPECT_EQ(r.parms.sm_store.len, 0xFFFFFFF0u);
             });
             ArcXPortResponse a = answer(XPORT_SM_QUERY);
             a.parms.doc_get.location = 4;
             char info[] = "cache";
             a.parms.doc_get.info = info;
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcDocLocation loc = 0;
             char          *info = nullptr;
             EXPECT_EQ(ArcXPORT_ClientRequest(
                           s, XPORT_SM_QUERY, static_cast<ArcApplGroup *>(nullptr),
                           static_cast<ArcStorageNode *>(nullptr),
                           static_cast<ArcStorageNode *>(nullptr), 0x83,
                           static_cast<ArcDoc *>(nullptr), "obj", 5u, 0xFFFFFFF0u, &loc, &info),
                       ARCCS_OKAY);
             EXPECT_EQ(loc, 4);
             ASSERT_NE(info, nullptr);
             EXPECT_STREQ(info, "cache");
             free(info);
         }},
        {"the password result of a refused user, not the user",
         [&](PeerConn &c) {
             with_request(c, XPORT_USER_ADD, [](ArcXPortRequest &) {});
             ArcXPortResponse a = answer(XPORT_USER_ADD, ARCCS_PERMISSIONS);
             // The peer sends a filled user together with the refusal. The client must take the
             // password result, which explains the refusal, but leave the caller's record alone;
             // its user id stays empty.
             ArcUser          u = {};
             samples::user(&u);
             a.parms.user_add.user = &u;
             a.parms.user_add.passwd_rc = ARC_PASSWD_MIN_LEN;
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcUser     u = {};
             ArcPasswdRC prc = ARC_PASSWD_OKAY;
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_USER_ADD, &u, &prc), ARCCS_PERMISSIONS);
             EXPECT_EQ(prc, ARC_PASSWD_MIN_LEN);
             EXPECT_STREQ(u.userid, "");
         }},
    };
    run_form_cases(cases);
    // Safe only after run_form_cases() has returned, because the peer thread encodes this folder
    // in one of the cases.
    ArcXDR_Free(ArcXDR_ArcFolder, &sample_folder);
}

struct Folders {
    ArcMigrServer *migr = nullptr;
    int            n = 0;
};

TEST(XportClient, ArgumentsOfEveryKindReachTheirRequestMembers)
{
    // Static so that the client functions can name it without a capture. Only its address matters:
    // the driver is expected to hand it back in each folder.
    static ArcMigrServer migr;
    ArcFolder            entry = {};
    SAMPLE_PUT(entry.name, "Invoices");
    std::vector<FormCase> cases = {
        {"one-byte int, then a stream with its migration server and count",
         [&](PeerConn &c) {
             with_request(c, XPORT_FOLDER_QUERY1, [](ArcXPortRequest &r) {
                 EXPECT_STREQ(r.parms.folder_query.ids, "= 12");
                 EXPECT_STREQ(r.parms.folder_query.app_grp, "ag");
                 EXPECT_STREQ(r.parms.folder_query.fold, "fo");
                 EXPECT_EQ(r.parms.folder_query.query_type, 2);
             });
             ArcXPortResponse a = answer(XPORT_FOLDER_QUERY1);
             a.parms.user_add.folder = &entry;
             // The two answers carry different counts, 7 and then 3, to show which one the caller
             // ends up with.
             a.parms.user_add.remaining_folders = 7;
             ASSERT_TRUE(c.put(&a));
             ArcXPortResponse end = answer(XPORT_FOLDER_QUERY1);
             end.parms.user_add.remaining_folders = 3;
             ASSERT_TRUE(c.put(&end));
         },
         [](ArcServer *s) {
             Folders  got;
             uint32_t count = 0;
             s->pri_cb = &got;
             auto cb = +[](void *pri, void *rec) -> int {
                 Folders *g = static_cast<Folders *>(pri);
                 EXPECT_STREQ(static_cast<ArcFolder *>(rec)->name, "Invoices");
                 // The peer never sends this pointer. The driver sets it from the caller's
                 // argument before the folder reaches the callback.
                 g->migr = static_cast<ArcFolder *>(rec)->migr_srvr;
                 ++g->n;
                 return 1;
             };
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_FOLDER_QUERY1, &migr, "= 12", "ag", "fo", 2,
                                              &count, cb),
                       ARCCS_OKAY);
             EXPECT_EQ(got.n, 1);
             EXPECT_EQ(got.migr, &migr);
             EXPECT_EQ(count, 3u); /* the last answer's count */
         }},
        {"16-bit count and its array",
         [&](PeerConn &c) {
             with_request(c, XPORT_FOLDER_APPLGROUP_ADD, [](ArcXPortRequest &r) {
                 const ArcXPortReqIds &q = r.parms.folder_query;
                 EXPECT_EQ(q.fid, 44);
                 EXPECT_EQ(q.agid, 5001);
                 EXPECT_EQ(q.aid, 7);
                 // Stops the check on a wrong count, before the second entry is read.
                 ASSERT_EQ(q.fld_num, 2);
                 EXPECT_EQ(q.flds[1].second, 4);
             });
             ArcXPortResponse a = answer(XPORT_FOLDER_APPLGROUP_ADD);
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcFolAgFld map[2] = {{1, 2}, {3, 4}};
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_FOLDER_APPLGROUP_ADD, 44, 5001, 7, 2, map),
                       ARCCS_OKAY);
         }},
        {"unsigned 32 bits and a date in two words",
         [&](PeerConn &c) {
             with_request(c, XPORT_APPL_GROUP_MAINT, [](ArcXPortRequest &r) {
                 EXPECT_EQ(r.parms.appl_group_maint.mask, 0xFFFFFFF0u);
                 // The two words are passed low one first: 5 and 1 give 4294967296 + 5 =
                 // 4294967301.
                 EXPECT_EQ(r.parms.appl_group_maint.date, (static_cast<ArcDateType>(1) << 32) + 5);
             });
             ArcXPortResponse a = answer(XPORT_APPL_GROUP_MAINT);
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_APPL_GROUP_MAINT,
                                              static_cast<ArcApplGroup *>(nullptr), 0xFFFFFFF0u, 5u,
                                              1u),
                       ARCCS_OKAY);
         }},
        {"a null text copied as empty",
         [&](PeerConn &c) {
             with_request(c, XPORT_SERVER_LOGIN, [](ArcXPortRequest &r) {
                 EXPECT_STREQ(r.parms.login.userid, "jdoe");
                 // A null password must arrive as an empty text. The answer is a refusal, so the
                 // null output pointers of this call are not needed.
                 EXPECT_STREQ(r.parms.login.passwd, "");
             });
             ArcXPortResponse a = answer(XPORT_SERVER_LOGIN, ARCCS_PERMISSIONS);
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             EXPECT_EQ(ArcXPORT_ClientRequest(
                           s, XPORT_SERVER_LOGIN, "jdoe", static_cast<const char *>(nullptr),
                           static_cast<ArcUser *>(nullptr), static_cast<char **>(nullptr)),
                       ARCCS_PERMISSIONS);
         }},
        {"the marker of a description, one-byte mask and a stored count out",
         [&](PeerConn &c) {
             with_request(c, XPORT_SM_STORE, [](ArcXPortRequest &r) {
                 const ArcXPortReqSM &q = r.parms.sm_store;
                 EXPECT_EQ(q.obj, 1);
                 // Above 127, so the one-byte mask would turn negative if it were widened as a
                 // signed value.
                 EXPECT_EQ(q.sm_mask, 0x81);
                 EXPECT_STREQ(q.name, "object");
                 EXPECT_EQ(q.comp_type, 'D');
                 EXPECT_EQ(q.new_comp_type, 'O');
                 EXPECT_EQ(q.exp_date, 0x12345678);
             });
             ArcXPortResponse a = answer(XPORT_SM_STORE);
             a.parms.user_add.bytes_stored = 4242;
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             // No source callback is given, so no data requests follow the description and the
             // peer can answer at once.
             uint32_t stored = 0;
             EXPECT_EQ(ArcXPORT_ClientRequest(
                           s, XPORT_SM_STORE, static_cast<ArcApplGroup *>(nullptr),
                           static_cast<ArcStorageNode *>(nullptr),
                           static_cast<ArcStorageNode *>(nullptr), 0x81, "object", 'D', 'O',
                           0x12345678u, 0u, &stored, static_cast<ArcXPortSourceCB>(nullptr)),
                       ARCCS_OKAY);
             EXPECT_EQ(stored, 4242u);
         }},
        {"a note query without a callback marks the handle",
         [&](PeerConn &c) {
             with_request(c, XPORT_ANN_QUERY, [](ArcXPortRequest &r) {
                 EXPECT_EQ(r.parms.ann_query.agid, 5001);
                 // Tells the server whether the notes themselves are wanted: 0 without a callback,
                 // 1 with one, as the next case shows.
                 EXPECT_EQ(r.parms.ann_query.func, 0);
             });
             ArcXPortResponse a = answer(XPORT_ANN_QUERY);
             a.parms.ann_add.ann_type = 'Y';
             ASSERT_TRUE(c.put(&a));
         },
         [](ArcServer *s) {
             ArcDocHandle h = {};
             h.annot = 'N';
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_ANN_QUERY, 5001, &h,
                                              static_cast<ArcXPortRecordCB>(nullptr)),
                       ARCCS_OKAY);
             EXPECT_EQ(h.annot, 'Y');
         }},
        {"a note query with a callback streams the notes and leaves the handle",
         [&](PeerConn &c) {
             with_request(c, XPORT_ANN_QUERY,
                          [](ArcXPortRequest &r) { EXPECT_EQ(r.parms.ann_query.func, 1); });
             ArcAnn note = {};
             note.page = 3;
             ArcXPortResponse a = answer(XPORT_ANN_QUERY);
             a.parms.ann_add.ann = &note;
             // Both answers of this case say 'Y', and yet the handle has to keep its 'N': with a
             // callback the notes are delivered there and the mark is not written.
             a.parms.ann_add.ann_type = 'Y';
             ASSERT_TRUE(c.put(&a));
             ArcXPortResponse end = answer(XPORT_ANN_QUERY);
             end.parms.ann_add.ann_type = 'Y';
             ASSERT_TRUE(c.put(&end));
         },
         [](ArcServer *s) {
             ArcDocHandle h = {};
             h.annot = 'N';
             int notes = 0;
             s->pri_cb = &notes;
             auto cb = +[](void *pri, void *rec) -> int {
                 EXPECT_EQ(static_cast<ArcAnn *>(rec)->page, 3u);
                 ++*static_cast<int *>(pri);
                 return 1;
             };
             EXPECT_EQ(ArcXPORT_ClientRequest(s, XPORT_ANN_QUERY, 5001, &h, cb), ARCCS_OKAY);
             EXPECT_EQ(notes, 1);
             EXPECT_EQ(h.annot, 'N');
         }},
    };
    run_form_cases(cases);
}

} // namespace
