/*
 * The installation key: made once and private, refused when the file is
 * not what it must be, and sealed or signed values that do not survive a
 * change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sec/qelseckey.h"
#include "testdir.h"

namespace
{

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    chmod(path.c_str(), mode);
}

TEST(ArcKEY_Load, MadeOncePrivateAndReadBackByASecondProcess)
{
    TestDir dir;
    ArcKey  key;
    char    err[ARCKEY_ERROR_SIZE];
    ASSERT_EQ(ArcKEY_Load(dir.path().c_str(), nullptr, &key, err, sizeof err), ARCKEY_OKAY) << err;
    std::string path = dir.file(ARCKEY_FILE_NAME);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, ARCKEY_SIZE);
    EXPECT_EQ(ReadFile(path), std::string(reinterpret_cast<char *>(key.bytes), ARCKEY_SIZE));

    /* another process loads the same key (and the directory holds no
     * temporary file afterwards) */
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ArcKey  k2;
        int     rc = ArcKEY_Load(dir.path().c_str(), nullptr, &k2, nullptr, 0);
        ssize_t w = write(fds[1], k2.bytes, sizeof k2.bytes);
        _exit(rc == ARCKEY_OKAY && w == ARCKEY_SIZE ? 0 : 1);
    }
    close(fds[1]);
    unsigned char other[ARCKEY_SIZE] = {0};
    ASSERT_EQ(read(fds[0], other, sizeof other), ARCKEY_SIZE);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(memcmp(other, key.bytes, ARCKEY_SIZE), 0);

    int entries = 0;
    if (DIR *d = opendir(dir.path().c_str())) {
        while (struct dirent *e = readdir(d))
            entries += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    EXPECT_EQ(entries, 1);
}

/* Processes that start together end with the one key that was made first. */
TEST(ArcKEY_Load, ProcessesRacingToMakeItAgreeOnOneKey)
{
    TestDir   dir;
    const int kids = 6;
    int       fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kids; i++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ArcKey  k;
            int     rc = ArcKEY_Load(dir.path().c_str(), nullptr, &k, nullptr, 0);
            ssize_t w = write(fds[1], k.bytes, sizeof k.bytes);
            _exit(rc == ARCKEY_OKAY && w == ARCKEY_SIZE ? 0 : 1);
        }
        pids.push_back(pid);
    }
    close(fds[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string onfile = ReadFile(dir.file(ARCKEY_FILE_NAME));
    for (int i = 0; i < kids; i++) {
        char got[ARCKEY_SIZE];
        ASSERT_EQ(read(fds[0], got, sizeof got), ARCKEY_SIZE);
        EXPECT_EQ(std::string(got, sizeof got), onfile);
    }
    close(fds[0]);
}

TEST(ArcKEY_Load, ASettingNamesAnotherFile)
{
    TestDir     dir;
    std::string named = dir.file("other.key");
    ArcKey      key;
    ASSERT_EQ(ArcKEY_Load("/nonexistent-config-dir", named.c_str(), &key, nullptr, 0), ARCKEY_OKAY);
    EXPECT_EQ(ReadFile(named).size(), static_cast<size_t>(ARCKEY_SIZE));
}

/* A file that is not a private 32-byte regular file is refused by name and
 * left as it was. */
TEST(ArcKEY_Load, BadFilesAreRefusedAndNeverReplaced)
{
    struct Case {
        const char *what;
        size_t      size;
        mode_t      mode;
        bool        link;
    } cases[] = {
        {"31 bytes", 31, 0600, false},     {"33 bytes", 33, 0600, false},
        {"mode 0644", 32, 0644, false},    {"mode 0620", 32, 0620, false},
        {"symbolic link", 32, 0600, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDir     dir;
        std::string path = dir.file(ARCKEY_FILE_NAME);
        std::string content(c.size, 'k');
        if (c.link) {
            WriteFile(dir.file("target"), content, c.mode);
            ASSERT_EQ(symlink(dir.file("target").c_str(), path.c_str()), 0);
        } else {
            WriteFile(path, content, c.mode);
        }
        ArcKey key;
        memset(&key, 0x77, sizeof key);
        char err[ARCKEY_ERROR_SIZE];
        EXPECT_EQ(ArcKEY_Load(dir.path().c_str(), nullptr, &key, err, sizeof err), ARCKEY_BAD_FILE);
        EXPECT_NE(strstr(err, path.c_str()), nullptr) << err;
        for (unsigned char b : key.bytes)
            ASSERT_EQ(b, 0);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
        if (!c.link) {
            EXPECT_EQ(ReadFile(path), content);
        }
    }
}

TEST(ArcKEY_Load, ADirectoryInPlaceOfTheFileIsRefused)
{
    TestDir dir;
    ASSERT_EQ(mkdir(dir.file(ARCKEY_FILE_NAME).c_str(), 0700), 0);
    ArcKey key;
    char   err[ARCKEY_ERROR_SIZE];
    EXPECT_NE(ArcKEY_Load(dir.path().c_str(), nullptr, &key, err, sizeof err), ARCKEY_OKAY);
    EXPECT_NE(strstr(err, ARCKEY_FILE_NAME), nullptr) << err;
}

class SealedValue : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(ArcKEY_Load(dir.path().c_str(), nullptr, &key, nullptr, 0), ARCKEY_OKAY);
        size_t n = 0;
        sealed.resize(sizeof plain + ARCKEY_SEAL_OVERHEAD);
        ASSERT_EQ(
            ArcKEY_Seal(&key, plain, sizeof plain, ad, sizeof ad, sealed.data(), sealed.size(), &n),
            ARCKEY_OKAY);
        ASSERT_EQ(n, sealed.size());
    }
    ArcKeyRC Open(const std::vector<unsigned char> &s, const unsigned char *a, size_t alen,
                  std::vector<unsigned char> *out)
    {
        out->assign(s.size(), 0xee);
        size_t   n = 0;
        ArcKeyRC rc = ArcKEY_Open(&key, s.data(), s.size(), a, alen, out->data(), out->size(), &n);
        out->resize(n);
        return rc;
    }
    TestDir                    dir;
    ArcKey                     key;
    unsigned char              plain[20] = "doc id 0042 of srv1";
    unsigned char              ad[9] = "docid-v1";
    std::vector<unsigned char> sealed;
};

TEST_F(SealedValue, OpensWithItsAssociatedData)
{
    std::vector<unsigned char> out;
    ASSERT_EQ(Open(sealed, ad, sizeof ad, &out), ARCKEY_OKAY);
    EXPECT_EQ(out, std::vector<unsigned char>(plain, plain + sizeof plain));
}

TEST_F(SealedValue, FlippedBitOtherDataOrCutTailDoNotOpen)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i < sealed.size(); i += 7) {
        std::vector<unsigned char> bad = sealed;
        bad[i] ^= 0x01;
        EXPECT_EQ(Open(bad, ad, sizeof ad, &out), ARCKEY_REFUSED) << "byte " << i;
        EXPECT_TRUE(out.empty());
    }
    unsigned char other_ad[9] = "state-v1";
    EXPECT_EQ(Open(sealed, other_ad, sizeof other_ad, &out), ARCKEY_REFUSED);
    EXPECT_EQ(Open(sealed, nullptr, 0, &out), ARCKEY_REFUSED);
    for (size_t cut :
         {size_t(1), size_t(16), sealed.size() - ARCKEY_SEAL_OVERHEAD + 1, sealed.size()}) {
        std::vector<unsigned char> bad(sealed.begin(), sealed.end() - static_cast<long>(cut));
        EXPECT_EQ(Open(bad, ad, sizeof ad, &out), ARCKEY_REFUSED) << "cut " << cut;
    }
}

TEST_F(SealedValue, AnotherKeyDoesNotOpenIt)
{
    TestDir other;
    ArcKey  k2;
    ASSERT_EQ(ArcKEY_Load(other.path().c_str(), nullptr, &k2, nullptr, 0), ARCKEY_OKAY);
    std::vector<unsigned char> out(sealed.size());
    size_t                     n = 0;
    EXPECT_EQ(
        ArcKEY_Open(&k2, sealed.data(), sealed.size(), ad, sizeof ad, out.data(), out.size(), &n),
        ARCKEY_REFUSED);
}

TEST_F(SealedValue, TooSmallOutputIsRefusedBeforeWriting)
{
    unsigned char small[8];
    size_t        n = 99;
    EXPECT_EQ(ArcKEY_Seal(&key, plain, sizeof plain, ad, sizeof ad, small, sizeof small, &n),
              ARCKEY_SMALL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(
        ArcKEY_Open(&key, sealed.data(), sealed.size(), ad, sizeof ad, small, sizeof small, &n),
        ARCKEY_SMALL);
}

TEST_F(SealedValue, SignaturesCheckAndAnyChangeIsRefused)
{
    unsigned char sig[ARCKEY_SIGN_SIZE];
    ASSERT_EQ(ArcKEY_Sign(&key, plain, sizeof plain, sig), ARCKEY_OKAY);
    EXPECT_EQ(ArcKEY_Check(&key, plain, sizeof plain, sig, sizeof sig), ARCKEY_OKAY);
    unsigned char bad[ARCKEY_SIGN_SIZE];
    memcpy(bad, sig, sizeof bad);
    bad[31] ^= 0x80;
    EXPECT_EQ(ArcKEY_Check(&key, plain, sizeof plain, bad, sizeof bad), ARCKEY_REFUSED);
    EXPECT_EQ(ArcKEY_Check(&key, plain, sizeof plain - 1, sig, sizeof sig), ARCKEY_REFUSED);
    EXPECT_EQ(ArcKEY_Check(&key, plain, sizeof plain, sig, sizeof sig - 1), ARCKEY_REFUSED);
}

} // namespace
