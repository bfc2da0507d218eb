/*
 * A text file that another writer keeps replacing atomically (a new file
 * renamed over the name, as the INI writer does) opens every time: the
 * reader never takes the replacement for a file that is not there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "os/qelos.h"
#include "testdir.h"

namespace
{

TEST(OsTextFile, OpensWhileAWriterRenamesNewFilesOverIt)
{
    TestDir           dir;
    const std::string path = dir.write("table.tbl", "[S]\nK=0\n");
    std::atomic<bool> stop{false};
    std::thread       writer([&] {
        for (int i = 1; !stop.load(); ++i) {
            std::string tmp = dir.write(".table.tbl.tmp", "[S]\nK=" + std::to_string(i) + "\n");
            rename(tmp.c_str(), path.c_str());
        }
    });
    int               failures = 0;
    for (int i = 0; i < 20000; ++i) {
        int fd = ArcOS_OpenTextFile(path.c_str(), 1 << 20);
        if (fd < 0) {
            ++failures;
            continue;
        }
        char   buf[32] = "";
        size_t n = static_cast<size_t>(read(fd, buf, sizeof buf - 1));
        close(fd);
        EXPECT_EQ(std::string(buf, n).compare(0, 6, "[S]\nK="), 0);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(failures, 0);

    /* What it refuses it still refuses. */
    EXPECT_EQ(ArcOS_OpenTextFile(dir.path().c_str(), 1 << 20), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ArcOS_OpenTextFile(dir.file("none").c_str(), 1 << 20), -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
