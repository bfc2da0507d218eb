/*
 * The printer and print-option images: a session's printer list (with ids,
 * and one printer without its record) and its print-option sets written
 * and read back in order into a logged-on session; a list built for a
 * document is not kept; refusals of changed, cut and foreign images; the
 * id count capped before the ids are read.
 */
#include <gtest/gtest.h>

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

// Fills the whole key with one repeated byte, so a test names its key by a single number.
ArcKey Key(unsigned char fill)
{
    ArcKey k;
    memset(k.bytes, fill, sizeof k.bytes);
    return k;
}

// Appends a hand-made printer to the server's list. The blocks come from calloc, so unset fields
// and links are zero and free() can release them, as the second test does. A null name gives a
// printer without a pArcPrinter record and so without a pName; empty ids leave pIds null and both
// id counts at zero. The name is copied with strcpy and must fit the record's array.
void AddPrinter(CommonServerInternalServer *pS, const char *name, char type, std::vector<long> ids)
{
    auto *p =
        static_cast<CommonServerInternalPrinter *>(calloc(1, sizeof(CommonServerInternalPrinter)));
    p->UserPrinter.Reserved = p;
    p->UserPrinter.Type = type;
    p->pServer = pS;
    if (name != nullptr) {
        p->pArcPrinter = static_cast<ArcPrinter *>(calloc(1, sizeof(ArcPrinter)));
        strcpy(p->pArcPrinter->name, name);
        strcpy(p->pArcPrinter->queue, "lp0");
        // NumPrinters is raised at the end of this function, so the number counts the printers
        // already there: the first printer gets 700, the third 702.
        p->pArcPrinter->pid = 700 + pS->NumPrinters;
        p->pArcPrinter->type = type;
        // Points into the record's own array, not at a copy, so it is valid as long as the record
        // is.
        p->UserPrinter.pName = p->pArcPrinter->name;
    }
    if (!ids.empty()) {
        p->pIds = static_cast<long *>(calloc(ids.size(), sizeof(long)));
        for (size_t k = 0; k < ids.size(); ++k)
            p->pIds[k] = ids[k];
        p->NumIds = p->Num_Alloc = static_cast<long>(ids.size());
    }
    // Linked in at the tail, which keeps the list in call order; in an empty list the printer
    // becomes both first and last.
    p->pPrev = pS->pPrinterLast;
    if (pS->pPrinterLast != nullptr)
        pS->pPrinterLast->pNext = p;
    else
        pS->pPrinterFirst = p;
    pS->pPrinterLast = p;
    ++pS->NumPrinters;
}

// Appends a print-option set in the same way. Name and type are reachable both through the record
// and through the user part, and pName points into the record. The two fax fields get fixed values
// that the restore test looks for.
void AddPrtOpt(CommonServerInternalServer *pS, const char *name, char type, const char *text)
{
    auto *o =
        static_cast<CommonServerInternalPrtOpt *>(calloc(1, sizeof(CommonServerInternalPrtOpt)));
    o->pArcPrtOptions = static_cast<ArcPrinterOptions *>(calloc(1, sizeof(ArcPrinterOptions)));
    strcpy(o->pArcPrtOptions->name, name);
    o->pArcPrtOptions->type = type;
    // The option text is a heap block of its own, so its length is not bound by the struct.
    o->pArcPrtOptions->buf = strdup(text);
    o->UserPrtOpt.pName = o->pArcPrtOptions->name;
    o->UserPrtOpt.Type = type;
    strcpy(o->UserPrtOpt.FaxReceiverName, "Jo Receiver");
    strcpy(o->UserPrtOpt.FaxSenderCoverPage, "COVER1");
    o->UserPrtOpt.Reserved = o;
    o->pServer = pS;
    o->pPrev = pS->pPrtOptLast;
    if (pS->pPrtOptLast != nullptr)
        pS->pPrtOptLast->pNext = o;
    else
        pS->pPrtOptFirst = o;
    pS->pPrtOptLast = o;
    ++pS->NumPrtOpts;
}

// Runs a save function in two passes: first without a buffer, to learn the length, then into a
// buffer of that size. The first answer is not looked at. If the second pass fails the image comes
// back empty, which is what the callers test for.
Bytes Save(CsvImageRC (*save)(CsvServer *, const ArcKey *, const char *, unsigned char *, size_t,
                              size_t *),
           CsvServer *srv, const ArcKey &key, const char *file)
{
    size_t len = 0;
    save(srv, &key, file, nullptr, 0, &len);
    Bytes img(len);
    if (save(srv, &key, file, img.data(), img.size(), &len) != CSV_IMAGE_OKAY)
        img.clear();
    return img;
}

// Writes the opened content of an image to a file called name when QEL_CSVSR_SEEDS gives a
// directory; otherwise it does nothing. An image or file that does not open is passed over, so
// this step does not fail the test.
void SeedPlain(const ArcKey &key, const char *kind, const char *file, const Bytes &img,
               const char *name)
{
    const char *seeds = getenv("QEL_CSVSR_SEEDS");
    if (seeds == nullptr)
        return;
    // Set beforehand so that the free at the end has defined arguments even when the image does
    // not open.
    unsigned char *plain = nullptr;
    size_t         plain_len = 0;
    if (CsImgOpen(&key, kind, file, img.data(), img.size(), &plain, &plain_len))
        if (FILE *f = fopen((std::string(seeds) + "/" + name).c_str(), "wb")) {
            fwrite(plain, 1, plain_len, f);
            fclose(f);
        }
    CsImgFreePlain(plain, plain_len);
}

TEST(PrtImage, PrintersAndOptionSetsComeBackInOrder)
{
    sesst::World w;
    ASSERT_TRUE(w.inited());
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(sesst::kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    CommonServerInternalServer *pS = sesst::Rec(srv);
    // 80001 does not fit in 16 bits: an id cut to two bytes would come back as 14465.
    AddPrinter(pS, "FAX1", 'F', {2, 80001});
    AddPrinter(pS, nullptr, 'P', {});
    AddPrinter(pS, "LINE2", 'P', {3});
    // The list was built by hand, so the flag that marks it as retrieved is set by hand too; it is
    // expected to be set again after the restore.
    pS->PrintersRetrieved = 1;
    AddPrtOpt(pS, "alpha", 'F', "[PRINT_OPTIONS]\nRAttn=Jo Receiver\n");
    AddPrtOpt(pS, "Beta", 'P', "[PRINT_OPTIONS]\n");
    pS->PrtOptsRetrieved = 1;

    const ArcKey key = Key(31);
    Bytes        prt = Save(CsvSavePrinters, srv, key, "s.prt");
    Bytes        pop = Save(CsvSavePrtOptions, srv, key, "s.pop");
    ASSERT_FALSE(prt.empty());
    ASSERT_FALSE(pop.empty());
    SeedPlain(key, "prt", "s.prt", prt, "prt");
    SeedPlain(key, "pop", "s.pop", pop, "pop");

    /* Refused images leave the lists alone. */
    Bytes bad = prt;
    // A single flipped bit in the middle has to be enough for a refusal.
    bad[bad.size() / 2] ^= 1;
    EXPECT_EQ(CsvRestorePrinters(srv, &key, "s.prt", bad.data(), bad.size()), CSV_IMAGE_REFUSED);
    // The image is unchanged here and only the file name differs, so the name used at the save is
    // part of what is checked.
    EXPECT_EQ(CsvRestorePrinters(srv, &key, "s.pop", prt.data(), prt.size()), CSV_IMAGE_REFUSED);
    // Here the file name matches the save, which leaves the kind of image as the reason to refuse.
    EXPECT_EQ(CsvRestorePrtOptions(srv, &key, "s.prt", prt.data(), prt.size()), CSV_IMAGE_REFUSED)
        << "a printer image is no print-option image";
    EXPECT_EQ(CsvRestorePrtOptions(srv, &key, "s.pop", pop.data(), pop.size() - 1),
              CSV_IMAGE_REFUSED);
    // A refusal has to come before the old lists are dropped, so the counts from the setup still
    // stand.
    EXPECT_EQ(CsvGetNumPrinters(srv), 3);
    EXPECT_EQ(CsvGetNumPrtOpts(srv), 2);

    // With the printer list emptied first, the printers found below must come from the image. The
    // option sets stay in place, so their count of two afterwards shows that a restore replaces
    // and does not append.
    CsvDestroyPrintersList(srv);
    ASSERT_EQ(CsvGetNumPrinters(srv), 0);
    ASSERT_EQ(CsvRestorePrinters(srv, &key, "s.prt", prt.data(), prt.size()), CSV_IMAGE_OKAY);
    ASSERT_EQ(CsvRestorePrtOptions(srv, &key, "s.pop", pop.data(), pop.size()), CSV_IMAGE_OKAY);

    ASSERT_EQ(CsvGetNumPrinters(srv), 3);
    EXPECT_TRUE(pS->PrintersRetrieved);
    CsvPrinter *p = CsvGetFirstPrinter(srv);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->pName, "FAX1");
    EXPECT_EQ(p->Type, 'F');
    // Addresses cannot come out of an image: the restore has to point Reserved at the new record
    // and pServer at the server it fills.
    EXPECT_EQ(p->Reserved, CsPrinterRecord(p));
    EXPECT_EQ(CsPrinterRecord(p)->pServer, pS);
    ASSERT_EQ(CsvGetNumIdsPrinter(p), 2);
    EXPECT_EQ(CsvGetIdPrinter(p, 0), 2);
    EXPECT_EQ(CsvGetIdPrinter(p, 1), 80001);
    CsvPrinterInfo info;
    CsvRetrievePrinterInfo(p, &info);
    EXPECT_STREQ(info.pQueue, "lp0");
    p = CsvGetNextPrinter(p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pName, nullptr) << "a printer without its record has no name";
    EXPECT_EQ(CsvGetNumIdsPrinter(p), 0);
    p = CsvGetNextPrinter(p);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->pName, "LINE2");
    // Going back from the third printer must reach the second, so the pPrev links are rebuilt as
    // well as the pNext links.
    EXPECT_EQ(CsvGetPrevPrinter(p), CsvGetNextPrinter(CsvGetFirstPrinter(srv)));
    EXPECT_EQ(CsvGetNextPrinter(p), nullptr);

    ASSERT_EQ(CsvGetNumPrtOpts(srv), 2);
    EXPECT_TRUE(pS->PrtOptsRetrieved);
    CsvPrtOpt *o = CsvGetFirstPrtOpt(srv);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->pName, "alpha");
    EXPECT_EQ(o->Type, 'F');
    EXPECT_STREQ(o->FaxReceiverName, "Jo Receiver");
    EXPECT_STREQ(o->FaxSenderCoverPage, "COVER1");
    auto *rec = static_cast<CommonServerInternalPrtOpt *>(o->Reserved);
    ASSERT_NE(rec, nullptr);
    // Compares addresses, not text: pName must point into the restored record's own name array.
    EXPECT_EQ(o->pName, rec->pArcPrtOptions->name);
    EXPECT_STREQ(rec->pArcPrtOptions->buf, "[PRINT_OPTIONS]\nRAttn=Jo Receiver\n");
    o = CsvGetNextPrtOpt(o);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->pName, "Beta");
    EXPECT_EQ(CsvGetNextPrtOpt(o), nullptr);

    /* Restoring again replaces the lists; they do not grow. */
    ASSERT_EQ(CsvRestorePrinters(srv, &key, "s.prt", prt.data(), prt.size()), CSV_IMAGE_OKAY);
    ASSERT_EQ(CsvRestorePrtOptions(srv, &key, "s.pop", pop.data(), pop.size()), CSV_IMAGE_OKAY);
    EXPECT_EQ(CsvGetNumPrinters(srv), 3);
    EXPECT_EQ(CsvGetNumPrtOpts(srv), 2);

    /* A list built for a document borrows its records: it is not kept. */
    pS->PrinterListBuiltForDoc = 1;
    // The save still gives a usable image, but one with no printers in it. The flag is cleared
    // before the restore, so the empty list seen below comes from the image and has replaced the
    // three printers.
    Bytes doc_list = Save(CsvSavePrinters, srv, key, "d.prt");
    pS->PrinterListBuiltForDoc = 0;
    ASSERT_EQ(CsvRestorePrinters(srv, &key, "d.prt", doc_list.data(), doc_list.size()),
              CSV_IMAGE_OKAY);
    EXPECT_EQ(CsvGetNumPrinters(srv), 0);
    EXPECT_FALSE(pS->PrintersRetrieved);
    CsvLogoff(srv, 0); /* frees the restored option sets */
}

TEST(PrtImageTrust, CountsAboveTheirCapsAreRefusedBeforeAllocating)
{
    // A zeroed server record without a logon is enough, because the image writer and reader are
    // called directly, with no key or file name.
    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    AddPrinter(pS, nullptr, 'P', {});
    // A writer without a buffer just measures; the length it reaches sizes the buffer of the
    // second pass.
    CsImageWriter count = {nullptr, 0, 0};
    CsImgWritePrinters(&count, pS);
    Bytes         img(count.len);
    CsImageWriter w = {img.data(), img.size(), 0};
    CsImgWritePrinters(&w, pS);
    // This printer has neither a record nor ids, so the struct is the one block to free.
    free(pS->pPrinterFirst);
    free(pS);
    /* tag 0/4, version 4/2, retrieved 6/1, count 7/4, then the printer:
     * type 11/1, no record 12/1, no ids 13/4. */
    const Bytes want = {'Q', 'P', 'R', 'T', 1, 0, 0, 1, 0, 0, 0, 'P', 0, 0, 0, 0, 0};
    EXPECT_EQ(img, want);
    int                          ok = 0;
    // Starts at 1, so the 0 expected below must have been written by the reader.
    CsvBool                      retrieved = 1;
    CommonServerInternalPrinter *back =
        CsImgReadPrinters(img.data(), img.size(), nullptr, &retrieved, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(retrieved, 0);
    CsImgFreePrinters(back);
    /* The image ends with the printer's id count; the list count is at 7. */
    struct Case {
        const char *what;
        size_t      at;
        uint32_t    n;
    };
    // Each case overwrites one count in a good image and leaves the other bytes alone. The image
    // has 17 bytes, so the id count is at 17 - 4 = 13. The count of one id is far below the cap,
    // but no bytes follow it, so the reader must also compare a count with what is left.
    const Case cases[] = {
        {"ids at the cap + 1", img.size() - 4, 1000001},
        {"ids 0x7fffffff", img.size() - 4, 0x7fffffff},
        {"one id in no bytes", img.size() - 4, 1},
        {"printers at the cap + 1", 7, CS_IMAGE_MAX_PRINTERS + 1},
        {"printers 0x7fffffff", 7, 0x7fffffff},
    };
    for (const Case &c : cases) {
        Bytes         bad = img;
        // A writer over just the four bytes of the count, so the new value is stored in the byte
        // order of the format.
        CsImageWriter p = {bad.data() + c.at, 4, 0};
        CsImgPutU32(&p, c.n);
        // In the first case ok is still 1 from the good read, so the 0 checked next shows that a
        // refusal clears it.
        EXPECT_EQ(CsImgReadPrinters(bad.data(), bad.size(), nullptr, &retrieved, &ok), nullptr)
            << c.what;
        EXPECT_EQ(ok, 0) << c.what;
    }
    // This image stops right after its count. The reader is given o.len and not the buffer's 16
    // bytes, so nothing follows the 0x7fffffff.
    Bytes         opts(16);
    CsImageWriter o = {opts.data(), opts.size(), 0};
    CsImgPutHead(&o, "QPOP");
    CsImgPutU8(&o, 1);
    CsImgPutU32(&o, 0x7fffffff);
    EXPECT_EQ(CsImgReadPrtOptions(opts.data(), o.len, nullptr, &retrieved, &ok), nullptr);
    EXPECT_EQ(ok, 0);
}

} // namespace
