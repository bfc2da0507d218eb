/*
 * uconvdump - checks a conversion table file as the loader does and prints
 * its header and the number of characters it defines each way.
 *
 * Usage: uconvdump FILE...   (exit status 1 when a file is refused)
 */
#include "iconv/uc_conv.h"

#include <cstdio>
#include <vector>

namespace
{

// Joins two bytes, low byte first, whatever the host's byte order: 34 12 gives 0x1234. There is no
// bounds test, so off + 1 must lie inside t.
unsigned get16(const std::vector<uint8_t> &t, size_t off)
{
    return static_cast<unsigned>(t[off] | (t[off + 1] << 8));
}

int dump(const char *path)
{
    FILE *fp = fopen(path, "rb");
    if (fp == nullptr) {
        perror(path);
        return 1;
    }
    std::vector<uint8_t> t;
    uint8_t              buf[65536];
    size_t               n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        t.insert(t.end(), buf, buf + n);
    fclose(fp);
    char why[128] = "";
    // The reads below index t with no bounds test of their own, so a refused table must return
    // here.
    if (qeliconv::_uc_check_table(t.data(), t.size(), why) != 0) {
        printf("%s: refused: %s\n", path, why);
        return 1;
    }
    unsigned cls = get16(t, UC_OFF_CLASS);
    printf("%s: %zu bytes, class %u, name \"%.64s\", substitute", path, t.size(), cls,
           reinterpret_cast<const char *>(&t[UC_OFF_CS_NAME]));
    for (size_t i = UC_OFF_SUBCHAR; t[i] != 0; ++i)
        printf(" %02X", t[i]);
    printf("\n");

    /* Characters defined UCS-2 to page. */
    unsigned from_ucs = 0;
    for (unsigned c = 0; c < 65536; ++c) {
        // The high byte of c picks a 16-bit entry, which counts in units of four bytes from the
        // table's start: for c = 0x20AC, entry 0x20 holding 0x0300 puts the row at byte 0xC00, and
        // 0xAC then picks the cell.
        size_t row = static_cast<size_t>(get16(t, UC_OFF_U2M + 2 * (c >> 8))) * 4;
        switch (cls) {
        case UC_CLASS_SBCS:
            // A cell holding undef_char counts as undefined, except for undef_uni, the one
            // character taken to map to that byte.
            from_ucs +=
                (t[row + (c & 0xFF)] != t[UC_OFF_UNDEF_CHAR] || c == get16(t, UC_OFF_UNDEF_UNI));
            break;
        case UC_CLASS_MBCS:
            // Cells are four bytes wide; only the second 16-bit half decides.
            from_ucs += (get16(t, row + 4 * (c & 0xFF) + 2) != UC_UNDEF);
            break;
        default:
            // Undefined needs both bytes FF; FF 41 still counts.
            from_ucs += (t[row + 2 * (c & 0xFF)] != 0xFF || t[row + 2 * (c & 0xFF) + 1] != 0xFF);
            break;
        }
    }
    printf("  UCS-2 to page: %u characters\n", from_ucs);
    if (cls == UC_CLASS_SBCS) {
        unsigned to_ucs = 0;
        for (unsigned b = 0; b < 256; ++b)
            to_ucs += get16(t, UC_OFF_M2U + 2 * b) != UC_UNDEF;
        printf("  page to UCS-2: %u bytes defined; undef_char %02X, undef_uni %04X\n", to_ucs,
               t[UC_OFF_UNDEF_CHAR], get16(t, UC_OFF_UNDEF_UNI));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: uconvdump FILE...\n");
        return 2;
    }
    int rc = 0;
    // A refused file does not stop the rest, but the status stays 1.
    for (int i = 1; i < argc; ++i)
        rc |= dump(argv[i]);
    return rc;
}
