/*
 * The folder-name image: the session's folder list written and read back
 * in order, with the migration server of a folder found again by name; a
 * refused image leaves the list as it was.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "com/lg/qelcsvi.h"
#include "com/lg/sess/sess_fixture.h"
#include "sec/qelseckey.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// Follows pNext from the first folder, so comparing two results checks the names and their order
// together.
std::vector<std::string> Names(CsvServer *srv)
{
    std::vector<std::string> out;
    for (CommonServerInternalFolder *f = sesst::Rec(srv)->pFolderFirst; f != nullptr; f = f->pNext)
        out.push_back(f->Name);
    return out;
}

// Walks to the null link at the end and appends there, so an empty list needs no special case and
// later entries stay behind earlier ones. The zeroed node ends the list again.
void AddMigr(ArcServer *s, const char *name)
{
    ArcMigrServer **at = &s->migr_srvr;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    strcpy((*at)->srvr.name, name);
    (*at)->srvr.con_info.type = 2;
}

TEST(FnmImage, FolderListComesBackInOrderWithItsMigrationServer)
{
    sesst::World w;
    ASSERT_TRUE(w.inited());
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(sesst::kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvFolderQuery(srv).RC, CSV_RC_OKAY);
    CommonServerInternalServer *pS = sesst::Rec(srv);
    // The first and last folder must differ: only the last gets a migration server, and the first
    // shows that none is invented.
    ASSERT_GE(pS->NumFolders, 2);
    AddMigr(&pS->Server, "ARCHIVE2");
    AddMigr(&pS->Server, "archive2"); /* the last of equal names wins */
    // Points at the first of the two entries on purpose. After the restore the second is expected,
    // which shows that the link is looked up by name, ignoring case, and not kept as a pointer.
    pS->pFolderLast->pArcFolderOrig->migr_srvr = pS->Server.migr_srvr;
    // Copied out now, because the list is destroyed before the restore.
    const std::vector<std::string> before = Names(srv);
    const ArcFid                   first_fid = pS->pFolderFirst->pArcFolderOrig->fid;

    ArcKey key;
    memset(key.bytes, 7, sizeof key.bytes);
    size_t len = 0;
    // The sizing call: without a buffer the save reports too small but sets the length needed.
    ASSERT_EQ(CsvSaveFolderNames(srv, &key, "f.fnm", nullptr, 0, &len), CSV_IMAGE_TOO_SMALL);
    // The image must fit a buffer sized from the folder count alone, at CsvFolderGetSize per
    // folder plus 64 bytes.
    EXPECT_LE(len, static_cast<size_t>(pS->NumFolders) * CsvFolderGetSize() + 64);
    Bytes img(len);
    ASSERT_EQ(CsvSaveFolderNames(srv, &key, "f.fnm", img.data(), img.size(), &len), CSV_IMAGE_OKAY);

    /* QEL_CSVSR_SEEDS names a directory for the plain image as a fuzz seed. */
    if (const char *seeds = getenv("QEL_CSVSR_SEEDS")) {
        unsigned char *plain = nullptr;
        size_t         plain_len = 0;
        ASSERT_TRUE(CsImgOpen(&key, "fnm", "f.fnm", img.data(), len, &plain, &plain_len));
        if (FILE *f = fopen((std::string(seeds) + "/list").c_str(), "wb")) {
            fwrite(plain, 1, plain_len, f);
            fclose(f);
        }
        CsImgFreePlain(plain, plain_len);
    }

    /* Refused images leave the list alone. */
    Bytes bad = img;
    // One flipped bit, then a wrong file name, then a missing last byte; each has to be refused
    // without touching the list.
    bad[len / 2] ^= 1;
    EXPECT_EQ(CsvRestoreFolderNames(srv, &key, "f.fnm", bad.data(), bad.size()), CSV_IMAGE_REFUSED);
    EXPECT_EQ(CsvRestoreFolderNames(srv, &key, "f.srv", img.data(), img.size()), CSV_IMAGE_REFUSED);
    EXPECT_EQ(CsvRestoreFolderNames(srv, &key, "f.fnm", img.data(), img.size() - 1),
              CSV_IMAGE_REFUSED);
    EXPECT_EQ(Names(srv), before);

    // With the list emptied first, the names found afterwards can only come from the image.
    CsvDestroyFoldersList(srv);
    ASSERT_EQ(pS->NumFolders, 0);
    ASSERT_EQ(CsvRestoreFolderNames(srv, &key, "f.fnm", img.data(), img.size()), CSV_IMAGE_OKAY);
    EXPECT_EQ(Names(srv), before);
    EXPECT_EQ(pS->NumFolders, static_cast<int32_t>(before.size()));
    EXPECT_EQ(pS->pFolderFirst->pArcFolderOrig->fid, first_fid);
    EXPECT_EQ(pS->pFolderFirst->pServerPrimary, pS);
    EXPECT_EQ(pS->pFolderFirst->pArcFolderOrig->migr_srvr, nullptr);
    EXPECT_EQ(pS->pFolderLast->pArcFolderOrig->migr_srvr, pS->Server.migr_srvr->next);
    // Only the list entry comes back; its field table is not part of this image.
    EXPECT_EQ(pS->pFolderLast->pArcFolderOrig->flds, nullptr);
    // The backward links have to be rebuilt too, not just the chain that Names follows.
    EXPECT_EQ(pS->pFolderLast->pPrev->pNext, pS->pFolderLast);

    /* Restoring again replaces the list; it does not grow. */
    ASSERT_EQ(CsvRestoreFolderNames(srv, &key, "f.fnm", img.data(), img.size()), CSV_IMAGE_OKAY);
    EXPECT_EQ(Names(srv), before);
    CsvLogoff(srv, 0);
}

TEST(FnmImage, CountsAboveTheCapAreRefusedBeforeAllocating)
{
    for (uint32_t n : {uint32_t{CS_IMAGE_MAX_FOLDERS + 1}, uint32_t{0x7fffffff}, uint32_t{1}}) {
        // Ten bytes hold just the tag, the version and the count (4 + 2 + 4). A count of 1 is
        // below the cap and still refused, because no folder follows it.
        Bytes         img(10);
        CsImageWriter w = {img.data(), img.size(), 0};
        CsImgPutHead(&w, "QFNM");
        CsImgPutU32(&w, n);
        // Set to the opposite of the expected result, so the check proves that the reader wrote
        // it.
        int ok = 1;
        EXPECT_EQ(CsImgReadFolderNames(img.data(), img.size(), nullptr, &ok), nullptr) << n;
        EXPECT_EQ(ok, 0) << n;
    }
    Bytes         empty(10);
    CsImageWriter w = {empty.data(), empty.size(), 0};
    CsImgPutHead(&w, "QFNM");
    CsImgPutU32(&w, 0);
    int ok = 0;
    // A null list is returned both for a refused image and for an empty one; only ok tells them
    // apart.
    EXPECT_EQ(CsImgReadFolderNames(empty.data(), empty.size(), nullptr, &ok), nullptr);
    EXPECT_EQ(ok, 1) << "an empty list is an image too";
}

} // namespace
