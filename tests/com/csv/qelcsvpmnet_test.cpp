/*
 * The folder list on the network road: the session talks to the test host
 * (tools/qelsrvhost) on 127.0.0.1 through a relay of this test that counts
 * the bytes the client sends, so "sends nothing" is measured on the wire.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "com/lg/qelcsvi.h"
#include "com/lg/sess/sess_fixture.h"

namespace
{

/* Listens on an ephemeral port of 127.0.0.1 and joins every connection to
 * the host's port, counting what flows from the client to the host. */
class Relay
{
  public:
    explicit Relay(uint16_t target) : target_(target)
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which lets the system choose a free one; getsockname then tells
        // which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // On failure port_ stays 0 and no thread starts. The test checks the port before it uses
        // the relay.
        if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(listen_, 8) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { Accept(); });
    }
    ~Relay()
    {
        // The order matters: the accepting thread is the only one that adds to pumps_, so it must
        // have ended before the vector is walked. The listening socket is closed last, when nobody
        // polls it any more.
        stop_ = true;
        if (accepter_.joinable())
            accepter_.join();
        for (std::thread &t : pumps_)
            t.join();
        close(listen_);
    }
    uint16_t port() const { return port_; }
    long     sent() const { return sent_; }

  private:
    void Accept()
    {
        while (!stop_) {
            pollfd p = {listen_, POLLIN, 0};
            // Wakes up every 50 ms at the latest, so that stop_ is noticed even when no client
            // connects.
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            int         h = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(target_);
            if (connect(h, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                close(c);
                close(h);
                continue;
            }
            // From here the new thread owns both sockets and closes them itself.
            pumps_.emplace_back([this, c, h] { Pump(c, h); });
        }
    }
    // Carries both directions in one thread, with index 0 for the client and 1 for the host, so 1
    // - i is always the other side.
    void Pump(int c, int h)
    {
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = {{c, POLLIN, 0}, {h, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0)
                continue;
            bool done = false;
            for (int i = 0; i < 2 && !done; i++) {
                // A hang-up or an error is let through as well: the read then returns 0 or less
                // and ends the loop.
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    done = true;
                    break;
                }
                // Counted before the bytes are passed on. A call that waits for the host's answer
                // therefore cannot return before its request is in the count, and the test may
                // read sent() at once.
                if (i == 0)
                    sent_ += n;
                // A socket may take only part of the data, so the rest is offered again until all
                // n bytes are through.
                for (ssize_t off = 0; off < n;) {
                    ssize_t w = write(p[1 - i].fd, buf + off, static_cast<size_t>(n - off));
                    if (w <= 0) {
                        done = true;
                        break;
                    }
                    off += w;
                }
            }
            if (done)
                break;
        }
        // Closing both sockets tells each side that the other has gone.
        close(c);
        close(h);
    }

    uint16_t                 target_;
    int                      listen_ = -1;
    uint16_t                 port_ = 0;
    std::atomic<bool>        stop_{false};
    std::atomic<long>        sent_{0};
    std::thread              accepter_;
    std::vector<std::thread> pumps_;
};

TEST(FolderListNet, ListedNameAndTooLongNameSendNothing)
{
    sesst::World world;
    ASSERT_TRUE(world.inited());
    // Declared after world, so the relay ends before the host it is joined to.
    Relay relay(world.Port());
    ASSERT_NE(relay.port(), 0);
    std::string host = "NETSRV:" + std::to_string(relay.port());
    CsvServer  *srv = nullptr;
    ASSERT_EQ(CsvLogon(host.c_str(), "127.0.0.1", e2e::kClerk.userid, e2e::kClerk.passwd, 'T', 0,
                       nullptr, &srv)
                  .RC,
              CSV_RC_OKAY);

    // The logon has already sent bytes, so each check compares with a count taken just before and
    // not with zero.
    long before = relay.sent();
    ASSERT_EQ(CsvFolderQuery(srv).RC, CSV_RC_OKAY);
    EXPECT_GT(relay.sent(), before) << "the list is read from the server";
    CommonServerInternalServer *pS = CsServerRecord(srv);
    ASSERT_NE(pS->pFolderFirst, nullptr);
    EXPECT_STREQ(pS->pFolderFirst->Name, "All Statements");

    long listed = relay.sent();
    EXPECT_EQ(CsvFolderQuery(srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvFolderQueryByName(srv, "Retail Statements").RC, CSV_RC_OKAY);
    CsvRtn tooLong = CsvFolderQueryByName(srv, std::string(61, 'R').c_str());
    EXPECT_EQ(tooLong.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(tooLong.Msg.ID, CSV_MSG_INVALID_FOLDER_NAME);
    EXPECT_EQ(relay.sent(), listed) << "nothing was sent";

    (void)CsvFolderQueryByName(srv, "Sales%");
    // The counter check of the lines above is turned round: it proves that the relay still counts,
    // so the equality there was not due to a dead connection. The result of the call does not
    // matter.
    EXPECT_GT(relay.sent(), listed) << "a name that is not listed is asked for";

    // Done while the relay and the host still run; both end with the scope of the test.
    CsvDestroyFoldersList(srv);
    CsvLogoff(srv, 0);
}

} // namespace
