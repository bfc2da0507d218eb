#include "os/qelcrypt.h"
#include "os/qelos.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <string.h>
#include <string>

namespace
{

const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string Ours(const char *passwd, const char *salt)
{
    char result[16];
    memset(result, 'x', sizeof result);
    return std::string(ArcOS_crypt(passwd, salt, result));
}

/* The platform's crypt(3) for a traditional salt; empty when it refuses. */
std::string Oracle(const char *passwd, const char *salt)
{
    struct crypt_data data;
    memset(&data, 0, sizeof data);
    const char *h = crypt_r(passwd, salt, &data);
    if (h == NULL || h[0] == '*')
        return std::string();
    return std::string(h);
}

} // namespace

/* Fixed vectors of the traditional scheme, independent of the platform. */
TEST(Crypt, KnownHashes)
{
    struct {
        const char *passwd, *salt, *hash;
    } const cases[] = {
        {"", "..", "..X8NBuQ4l6uQ"},
        {"test", "aa", "aaqPiZY5xR5l."},
        {"password", "ab", "abJnggxhB/yWI"},
        {"passwordLONGER", "ab", "abJnggxhB/yWI"}, /* only 8 characters count */
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ours(c.passwd, c.salt), c.hash) << c.passwd << " / " << c.salt;
}

/* Every two-character salt of the alphabet, and passwords of every length
 * and kind of character with a spread of salts, against glibc's crypt(3). */
TEST(Crypt, MatchesPlatformCrypt)
{
    int compared = 0;
    for (int i = 0; i < 64; i++) {
        for (int j = 0; j < 64; j++) {
            char        salt[3] = {kAlphabet[i], kAlphabet[j], '\0'};
            std::string want = Oracle("Pass word!", salt);
            if (want.empty())
                continue;
            ASSERT_EQ(Ours("Pass word!", salt), want) << "salt " << salt;
            compared++;
        }
    }
    const char *const passwords[] = {
        "", "a", "ab", "secret", "1234567", "12345678", "\x7f~}|{`_^", "\t\n\r !\"#", "ZZZZZZZZZ"};
    const char *const salts[] = {"..", "./", "zz", "a.", "9A", "Zz", "/9"};
    for (const char *pw : passwords) {
        for (const char *salt : salts) {
            std::string want = Oracle(pw, salt);
            if (want.empty())
                continue;
            EXPECT_EQ(Ours(pw, salt), want) << "'" << pw << "' salt " << salt;
            compared++;
        }
    }
    ASSERT_GT(compared, 0) << "the platform's crypt accepted no traditional salt";
}

/* Salt text longer than two characters is ignored after the second; the
 * 8-bit of password characters does not count. */
TEST(Crypt, IgnoresBeyondTheDefinedInput)
{
    EXPECT_EQ(Ours("secret", "abXYZ"), Ours("secret", "ab"));
    EXPECT_EQ(Ours("\xe1\xe2\xe3", "Zz"), Ours("abc", "Zz"));
    EXPECT_EQ(Ours("abcdefgh", "q7"), Ours("abcdefghijkl", "q7"));
    EXPECT_NE(Ours("abcdefgh", "q7"), Ours("abcdefgi", "q7"));
}

/* Short salts are read only up to their terminator; the result stays
 * 13 characters and a zero, with two zero bytes behind. */
TEST(Crypt, ShortSaltsStopAtTheTerminator)
{
    /* one character: the second counts as zero and the first is repeated */
    std::string one = Ours("secret", "a");
    ASSERT_EQ(one.size(), 13u);
    EXPECT_EQ(one.substr(0, 2), "aa");
    EXPECT_NE(one, Ours("secret", "aa"));

    /* the salt sits at the very end of a heap block: ASan reports any read past it */
    char *salt = static_cast<char *>(malloc(1));
    salt[0] = '\0';
    char result[16];
    memset(result, 'x', sizeof result);
    ArcOS_crypt("secret", salt, result);
    free(salt);
    EXPECT_EQ(result[0], '\0'); /* both salt places are the terminator */
    EXPECT_EQ(result[13], '\0');
    EXPECT_EQ(result[14], '\0');
    EXPECT_EQ(result[15], '\0');
}

/* Salt characters outside the alphabet go through the same arithmetic. */
TEST(Crypt, OutsideAlphabetSaltUsesTheArithmetic)
{
    /* '!' - '.' is negative; its low six bits select the swaps */
    std::string h = Ours("secret", "!!");
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(h.substr(0, 2), "!!");
    for (size_t i = 2; i < h.size(); i++)
        EXPECT_NE(strchr(kAlphabet, h[i]), nullptr) << h;
    /* the same bits as a salt of the alphabet give the same hash tail: '!'
     * is '.' - 13, which has the low bits of '.' + 51, the character 'n' */
    EXPECT_EQ(h.substr(2), Ours("secret", "nn").substr(2));
}

TEST(Crypt, WorkAreaCallIsTheSame)
{
    qel_crypt_data work;
    const char    *h = qel_crypt("password", "ab", &work);
    EXPECT_EQ(h, work.iobuf);
    EXPECT_STREQ(h, "abJnggxhB/yWI");
}
