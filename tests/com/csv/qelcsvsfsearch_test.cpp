/*
 * A search in the folder made from a group: the sample with one more group
 * whose 32-bit field holds a value past the 16-bit range, which the
 * folder's wide limits must let through to the search.
 */
#include <gtest/gtest.h>

#include <string>

#include "cs/api/qelcsag.h"
#include "cs/rec/qelcsfree.h"
#include "csv_fixture.h"

namespace
{

/* Appends text to the line that key ends. */
void Append(std::string &ini, const std::string &key, const std::string &text)
{
    size_t at = ini.find(key);
    if (at == std::string::npos)
        throw std::runtime_error("the sample lost " + key);
    ini.insert(ini.find('\n', at + key.size()), text);
}

/* The sample's description with the group TICKETS (a date and a 32-bit
 * ticket number) loaded from a report of two tickets, 40000 and 12. */
std::string TicketsDescription(const TestDir &dir)
{
    std::string ini = e2e::ReadFile(e2e::SampleDir() + "sample.ini");
    Append(ini, "[APPLGROUPS]\nLIST=SYSLOG,RETAIL,BUSINESS", ",TICKETS");
    Append(ini, "[APPLICATIONS]\nLIST=LOGDOC,LOGNONE,LOGTEXT,RSTMT,BSTMT", ",TKT");
    Append(ini, "[LOADS]\nLIST=RETAIL,BUSINESS", ",TICKETS");
    ini += "\n[FIELD:TICKET_NO]\nTYPE=I\nMASK=0x01\nLABEL=TICKET:\n"
           "\n[APPLGROUP:TICKETS]\nNAME=Tickets\nDESCRIPTION=Service tickets\n"
           "STORAGE_SET=CACHE\nFIELDS=STMT_DATE,TICKET_NO,APPL_ID\nSEG_ROWS=100\n"
           "ENTRIES=CLERKS=0x1,0x3,0x7\n"
           "\n[APPLICATION:TKT]\nGROUP=TICKETS\nNAME=Ticket\nALIAS=TKT\nDOC_TYPE=L\n"
           "\n[LOAD:TICKETS]\nAPPLICATION=TKT\nFILES=reports/tickets.txt\n";
    std::string path = dir.file("sample.ini");
    dir.write("sample.ini", ini);
    mkdir(dir.file("reports").c_str(), 0700);
    dir.write("reports/tickets.txt",
              "1 SERVICE TICKET\n0 STATEMENT DATE: 2024-01-31\n  TICKET: 40000\n"
              "1 SERVICE TICKET\n0 STATEMENT DATE: 2024-01-31\n  TICKET: 12\n");
    for (int m = 1; m <= 12; ++m)
        for (const char *kind : {"retail", "business"}) {
            char name[64];
            snprintf(name, sizeof name, "reports/%s-2024-%02d.txt", kind, m);
            if (symlink((e2e::SampleDir() + name).c_str(), dir.file(name).c_str()) != 0)
                throw std::runtime_error("no link to a sample report");
        }
    /* The sample's AFP documents and their resources. */
    if (symlink((e2e::SampleDir() + "afp").c_str(), dir.file("afp").c_str()) != 0)
        throw std::runtime_error("no link to the sample's AFP files");
    return path;
}

TEST(SpecialFolderSearch, AThirtyTwoBitValuePastSixteenBitsFindsItsDocument)
{
    TestDir       dir;
    csvt::World   w(TicketsDescription(dir));
    csvt::Session s(w, csvt::kAdmin);
    ArcApplGroup *ag = nullptr;
    for (ArcAgid id = 1; id < 64 && ag == nullptr; ++id) {
        ArcApplGroup *g = nullptr;
        if (ArcCS_ApplGroupGetInfo(&s.pS->Server, id, nullptr, &g) == ARCCS_OKAY && g != nullptr &&
            std::string(g->name) == "Tickets")
            ag = g;
        else if (g != nullptr)
            ArcCS_ApplGroupFree(g);
    }
    ASSERT_NE(ag, nullptr);
    CsvFolder *cf = nullptr;
    ASSERT_EQ(CsvOpenSpecialFolder(s.srv(), ag, &cf).RC, CSV_RC_OKAY);
    int ticket = -1;
    for (int i = 0; i < cf->NumCrit; ++i)
        if (std::string(CsvGetCritName(cf, i)) == "TICKET_NO")
            ticket = i;
    ASSERT_GE(ticket, 0);

    char empty[1] = "", value[16] = "40000";
    for (CsvNum i = 0; i < cf->NumCrit; i++)
        cf->Crit[i].pSearchValue[0] = cf->Crit[i].pSearchValue[1] = empty;
    cf->Crit[ticket].SearchOperator = CSV_OP_EQUAL;
    cf->Crit[ticket].pSearchValue[0] = value;
    CsvInvlSearchInfo bad{};
    CsvRtn            rc = CsvSearchFolder(s.srv(), cf, 0, 0, nullptr, nullptr, nullptr, &bad);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    ASSERT_EQ(CsvGetNumHits(s.srv(), cf), 1);
    std::string got = CsvGetHitValue(s.srv(), cf, CsvGetFirstHit(s.srv(), cf), ticket);
    EXPECT_EQ(got.substr(got.find_first_not_of(' ')), "40000");
    /* The other ticket is found by its own number only. */
    snprintf(value, sizeof value, "12");
    ASSERT_EQ(CsvSearchFolder(s.srv(), cf, 0, 0, nullptr, nullptr, nullptr, &bad).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetNumHits(s.srv(), cf), 1);
    got = CsvGetHitValue(s.srv(), cf, CsvGetFirstHit(s.srv(), cf), ticket);
    EXPECT_EQ(got.substr(got.find_first_not_of(' ')), "12");

    CommonServerInternalFolder *f = CsFolderRecord(cf);
    CsvCloseFolder(s.srv(), cf, 1);
    qelcsv::DestroyHitInfos(f);
    ArcCS_ApplGroupFree(ag);
}

} // namespace
