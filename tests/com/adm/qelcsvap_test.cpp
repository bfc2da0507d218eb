/*
 * Application groups, their applications and the parameter getters on the
 * local road: a fresh sample archive, logged on through client services as
 * its administrator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/csv/csv_fixture.h"
#include "cs/api/qelcsag.h"
#include "cs/rec/qelcsfree.h"

namespace
{

using csvt::Session;

// Walks the server's list and returns the first match, or null when no group has the name. A group
// retrieved twice is listed twice, and the earlier one is found. The result points into the list,
// so look it up again after CsvDestroyApplGroupsList.
CsvApplGroup *GroupNamed(CsvServer *srv, const char *name)
{
    for (CsvApplGroup *g = CsvGetFirstApplGroup(srv); g != nullptr; g = CsvGetNextApplGroup(g))
        if (std::string(CsvGetApplGroupName(g)) == name)
            return g;
    return nullptr;
}

// Collects the ids in list order, so comparing two results also compares the order of the entries.
// The result is empty when the entries have been freed.
std::vector<int32_t> PermIds(CsvApplGroup *g)
{
    std::vector<int32_t> out;
    for (CsvApplGroupPerms *p = CsvGetFirstApplGroupPerms(g); p != nullptr;
         p = CsvGetNextApplGroupPerms(p))
        out.push_back(p->Id);
    return out;
}

// Returns the group's first entry with this id, or null. The entry belongs to the group's list and
// is gone after CsvApplGroupPermsFree.
CsvApplGroupPerms *PermOf(CsvApplGroup *g, int32_t id)
{
    for (CsvApplGroupPerms *p = CsvGetFirstApplGroupPerms(g); p != nullptr;
         p = CsvGetNextApplGroupPerms(p))
        if (p->Id == id)
            return p;
    return nullptr;
}

TEST(ApplGroups, TheSampleGroupsWithFieldsApplicationsAndEntries)
{
    csvt::World w;
    // The session works on the archive in w, so w is declared first and is destroyed last.
    Session     s(w, csvt::kAdmin);
    /* The list names the groups the user sees, with their applications;
     * the definitions come with the query of one group. */
    ASSERT_EQ(CsvRetrieveApplGroups(s.srv()).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumApplGroups(s.srv()), 4);
    EXPECT_NE(GroupNamed(s.srv(), "System Log"), nullptr);
    // Without this the two groups retrieved next would be appended to the four already listed, and
    // the count of 2 below would fail.
    CsvDestroyApplGroupsList(s.srv());
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Retail Statements").RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Business Statements").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumApplGroups(s.srv()), 2);
    CsvApplGroup *retail = GroupNamed(s.srv(), "Retail Statements");
    CsvApplGroup *business = GroupNamed(s.srv(), "Business Statements");
    ASSERT_NE(retail, nullptr);
    ASSERT_NE(business, nullptr);
    EXPECT_STREQ(CsvGetApplGroupDesc(business), "Monthly statements of business customers");
    EXPECT_EQ(CsvGetApplGroupSegRows(retail), 10000);
    EXPECT_EQ(CsvGetApplGroupDBSeg(retail), 'M');
    EXPECT_EQ(CsvGetApplGroupAnnType(retail), 'N');
    EXPECT_EQ(CsvGetApplGroupSMCacheMgrt(retail), -1);
    EXPECT_NE(CsvGetApplGroupSID(retail), 0);
    EXPECT_STRNE(CsvGetApplGroupAGIDName(retail), "");

    /* Fields: (name, type, qualifier, mask, case, string type, length). */
    struct Field {
        // Expected values for one field. The last three members are compared for type 'S' alone;
        // the zeros given for types 'I' and 'D' are just fillers.
        const char   *name;
        unsigned char type, qual;
        uint16_t      mask;
        unsigned char s_case, s_type;
        long          len;
    } fields[] = {
        {"STMT_DATE", 'I', 'D', 0x05, 0, 0, 0},    {"CUST_NO", 'S', 0, 0x01, 'M', 'F', 6},
        {"CUST_NAME", 'S', 0, 0x01, 'M', 'F', 40}, {"BRANCH", 'S', 0, 0x01, 'M', 'F', 5},
        {"BALANCE", 'D', 0, 0x01, 0, 0, 0},        {"APPL_ID", 'S', 0, 0x08, 'M', 'F', 3},
    };
    // Both statement groups have the same six fields in the same order, so one table serves for
    // both.
    for (CsvApplGroup *g : {retail, business}) {
        ASSERT_EQ(CsvGetNumApplGrpFields(g), 6);
        for (CsvNum i = 0; i < 6; i++) {
            const Field &f = fields[i];
            EXPECT_STREQ(CsvGetApplGrpFieldName(g, i), f.name);
            EXPECT_EQ(CsvGetApplGrpFieldType(g, i), f.type) << f.name;
            EXPECT_EQ(CsvGetApplGrpFieldQual(g, i), f.qual) << f.name;
            EXPECT_EQ(CsvGetApplGrpFieldMask(g, i), f.mask) << f.name;
            if (f.type == 'S') {
                EXPECT_EQ(CsvGetApplGrpFieldCase(g, i), f.s_case) << f.name;
                EXPECT_EQ(CsvGetApplGrpFieldStringType(g, i), f.s_type) << f.name;
                EXPECT_EQ(CsvGetApplGrpFieldStringLen(g, i), f.len) << f.name;
            }
            // Just the last field, APPL_ID at index 5, has an alias.
            EXPECT_EQ(CsvGetApplGrpFieldAliasNum(g, i), i == 5 ? 1 : 0) << f.name;
        }
        // Index 6 equals the field count. The getters answer an index past the end with null
        // instead of reading beyond the array.
        EXPECT_EQ(CsvGetApplGrpFieldName(g, 6), nullptr);
        EXPECT_EQ(CsvGetApplGrpFieldAliasInternal(g, 6, 0).str, nullptr);
    }

    /* The application alias is the field value whole: a text pointer,
     * above 2^32 on this platform's heap. */
    ASSERT_EQ(CsvGetNumAppls(retail), 1);
    CsvField alias = CsvGetApplAlias(retail, 0);
    ASSERT_NE(alias.str, nullptr);
    EXPECT_STREQ(alias.str, "RST");
    EXPECT_GT(reinterpret_cast<uintptr_t>(alias.str), uintptr_t{0xFFFFFFFFu});
    EXPECT_STREQ(CsvGetApplAlias(business, 0).str, "BST");
    /* The application field's alias table maps the alias to the name. */
    CsvField in = CsvGetApplGrpFieldAliasInternal(retail, 5, 0);
    ASSERT_NE(in.str, nullptr);
    EXPECT_STREQ(in.str, "RST");
    EXPECT_GT(reinterpret_cast<uintptr_t>(in.str), uintptr_t{0xFFFFFFFFu});
    EXPECT_STREQ(CsvGetApplGrpFieldAliasExternal(retail, 5, 0).str, "Retail Statement");
    // There is one alias and one application, so index 1 is already past the end in both lookups.
    EXPECT_EQ(CsvGetApplGrpFieldAliasExternal(retail, 5, 1).str, nullptr);
    EXPECT_EQ(CsvGetApplAlias(retail, 1).str, nullptr);
    EXPECT_STREQ(CsvGetApplName(retail, 0), "Retail Statement");
    EXPECT_EQ(CsvGetApplDocType(retail, 0), 'L');

    /* Permission entries as the description gives them. */
    ASSERT_EQ(CsvApplGroupPermsQuery(s.srv(), retail).RC, CSV_RC_OKAY);
    // The entries 80001 and 80002 belong to user groups; ids from 80000 upwards name groups and
    // lower ones name users.
    CsvApplGroupPerms *clerks = PermOf(retail, 80001);
    CsvApplGroupPerms *north = PermOf(retail, 80002);
    ASSERT_NE(clerks, nullptr);
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(CsvGetApplGrpPermsIdPerms(clerks), 0x1);
    EXPECT_EQ(CsvGetApplGrpPermsDocPerms(clerks), 0x3);
    EXPECT_EQ(CsvGetApplGrpPermsAnnotPerms(clerks), 0x7);
    // An entry without a restriction gives null, not an empty text.
    EXPECT_EQ(CsvGetApplGrpPermsQRestrict(clerks), nullptr);
    EXPECT_EQ(CsvGetApplGrpPermsDocPerms(north), 0x1);
    ASSERT_NE(CsvGetApplGrpPermsQRestrict(north), nullptr);
    EXPECT_STREQ(CsvGetApplGrpPermsQRestrict(north), "BRANCH = 'NORTH'");
    EXPECT_EQ(north->pCsvUser, nullptr);

    /* Read once until the free call. */
    std::vector<int32_t> ids = PermIds(retail);
    ASSERT_EQ(CsvApplGroupPermsQuery(s.srv(), retail).RC, CSV_RC_OKAY);
    EXPECT_EQ(PermIds(retail), ids);
    CsvApplGroupPermsFree(retail);
    EXPECT_EQ(CsvGetFirstApplGroupPerms(retail), nullptr);

    /* One group by name is appended, also when listed. */
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Business Statements").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumApplGroups(s.srv()), 3);
    EXPECT_STREQ(CsvGetApplGroupName(CsvGetLastApplGroup(s.srv())), "Business Statements");
    // The apostrophe must not break the query's text. A name that matches nothing is still a
    // success and leaves the list as it was.
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "O'Brien").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumApplGroups(s.srv()), 3) << "a quoted name that matches nothing";
    CsvDestroyApplGroupsList(s.srv());
    EXPECT_EQ(CsvGetNumApplGroups(s.srv()), 0);
    EXPECT_EQ(CsvGetFirstApplGroup(s.srv()), nullptr);
}

TEST(ApplGroups, LoadedDocumentsAreTheSampleRows)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Retail Statements").RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Business Statements").RC, CSV_RC_OKAY);
    // Starting at -1 shows a call that returns success without storing a count.
    long retail = -1, business = -1;
    ASSERT_EQ(CsvGetNumLoadedDocs(s.srv(), GroupNamed(s.srv(), "Retail Statements"), &retail).RC,
              CSV_RC_OKAY);
    ASSERT_EQ(
        CsvGetNumLoadedDocs(s.srv(), GroupNamed(s.srv(), "Business Statements"), &business).RC,
        CSV_RC_OKAY);
    /* A year of monthly statements of 24 retail and 12 business customers. */
    EXPECT_EQ(retail, 24 * 12);
    EXPECT_EQ(business, 12 * 12);
}

TEST(ApplGroups, PermissionEntriesExportByUserOrGroupId)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Retail Statements").RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Business Statements").RC, CSV_RC_OKAY);
    // Puts the clerk into the server's user list, where CsvGetFirstUser finds it below.
    ASSERT_EQ(CsvRetrieveOneUser(s.srv(), "CLERK").RC, CSV_RC_OKAY);
    CsvApplGroup *business = GroupNamed(s.srv(), "Business Statements");
    ASSERT_EQ(CsvApplGroupPermsQuery(s.srv(), business).RC, CSV_RC_OKAY);
    CsvApplGroupPerms *clerks = PermOf(business, 80001);
    ASSERT_NE(clerks, nullptr);

    /* 80000 names a group: without group administration linked the entry
     * cannot be mapped and nothing is sent. */
    CommonServerInternalApplGroupPerms *e =
        static_cast<CommonServerInternalApplGroupPerms *>(clerks->Reserved);
    clerks->Id = 80000;
    // A user is linked although 80000 names a group, which shows that the id decides where the
    // name is looked up and that a linked user does not help a group entry.
    clerks->pCsvUser = CsvGetFirstUser(s.srv());
    EXPECT_EQ(CsvApplGroupPermsExport(s.srv(), business, clerks).Msg.ID,
              CSV_MSG_VALUE_NOT_SPECIFIED);
    /* 79999 names a user: the entry goes in under that user's id (the
     * clerk, 2), with the entry's rights (administration bit 0x2 alone). */
    clerks->Id = 79999;
    e->pId_Info->id_perms = 0x2;
    ASSERT_EQ(CsvApplGroupPermsExport(s.srv(), business, clerks).RC, CSV_RC_OKAY);
    // The export puts the user's id into this record only while it sends it. The entry must have
    // its 80001 back afterwards.
    EXPECT_EQ(e->pId_Info->id, 80001) << "the entry's own id is restored";

    // A query does nothing while the entries are loaded, so they must be freed before the new one
    // can be seen. From here on clerks and e point to freed entries and must not be used.
    CsvApplGroupPermsFree(business);
    ASSERT_EQ(CsvApplGroupPermsQuery(s.srv(), business).RC, CSV_RC_OKAY);
    CsvApplGroupPerms *clerk = PermOf(business, 2);
    ASSERT_NE(clerk, nullptr);
    // The stored value is still 0x2; the widening to 0x6 happens in the getter checked next.
    EXPECT_EQ(
        static_cast<CommonServerInternalApplGroupPerms *>(clerk->Reserved)->pId_Info->id_perms,
        0x2);
    EXPECT_EQ(CsvGetApplGrpPermsIdPerms(clerk), 0x6) << "0x2 reads as both administration bits";
}

TEST(ApplGroups, ExportKeepsTheEveryoneEntrysRights)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Retail Statements").RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Business Statements").RC, CSV_RC_OKAY);
    CsvApplGroup *retail = GroupNamed(s.srv(), "Retail Statements");
    ASSERT_NE(retail, nullptr);
    CommonServerInternalApplGroup *src = CsApplGroupRecord(retail);

    /* The first entry belongs to one user with every right; the group's
     * own entry for everybody has only 0x1 and a restriction. */
    ArcIdApplGroup own = {0, 0x1, 0x1, 0x1, strdup("BRANCH = 'EAST'")};
    ASSERT_EQ(ArcCS_ApplGroupIdUpdate(&s.pS->Server, src->pArcApplGroup->agid, &own, 0), ARCCS_OKAY)
        << "the group's own entry";
    free(own.q_restrict);
    // These rights differ from the everybody entry in every value, and there is no restriction, so
    // the final checks can tell which of the two entries was exported.
    ArcIdApplGroup one = {2, 0xF, 0x77, 0x73, nullptr};
    ASSERT_EQ(ArcCS_ApplGroupIdAdd(&s.pS->Server, src->pArcApplGroup->agid, &one, 2), ARCCS_OKAY);
    // Both changes went straight to the server, past the client's list. The query has to come
    // after them, since entries once loaded are not read again.
    ASSERT_EQ(CsvApplGroupPermsQuery(s.srv(), retail).RC, CSV_RC_OKAY);
    /* Put the user's entry first. */
    CommonServerInternalApplGroupPerms *user =
        static_cast<CommonServerInternalApplGroupPerms *>(PermOf(retail, 2)->Reserved);
    // Moves the entry to the front by hand. With a list of A, B and U it first takes U out,
    // leaving A and B, and then links it in before A. Nothing is to be done when it is first
    // already.
    if (src->pApplGroupPermsFirst != user) {
        CommonServerInternalApplGroupPerms *p = user;
        if (p->pPrev)
            p->pPrev->pNext = p->pNext;
        // When the entry was the last one, the list's end pointer must move back to its
        // predecessor.
        if (p->pNext)
            p->pNext->pPrev = p->pPrev;
        else
            src->pApplGroupPermsLast = p->pPrev;
        p->pPrev = nullptr;
        p->pNext = src->pApplGroupPermsFirst;
        // The old first entry gets its back link before the head pointer is overwritten; in the
        // other order the entry would end up pointing to itself.
        src->pApplGroupPermsFirst->pPrev = p;
        src->pApplGroupPermsFirst = p;
    }
    ASSERT_EQ(PermIds(retail)[0], 2);

    /* Exported under another name into the same archive, with a printer
     * id kept for the application. */
    snprintf(src->pArcApplGroup->name, sizeof src->pArcApplGroup->name, "%s", "Retail Copy");
    EXPECT_EQ(CsvSetApplPID(retail, 0, 0), 0);
    // The copy goes into the same archive, so the storage id of the source group is valid for it
    // as well.
    long sid = CsvGetApplGroupSID(retail);
    ASSERT_EQ(CsvApplGroupExport(s.srv(), retail, sid).RC, CSV_RC_OKAY);
    // A successful export appends the new group to the server's list, which makes it the last one.
    CsvApplGroup *copy = CsvGetLastApplGroup(s.srv());
    ASSERT_STREQ(CsvGetApplGroupName(copy), "Retail Copy");
    EXPECT_EQ(CsvGetNumAppls(copy), 1);
    EXPECT_STREQ(CsvGetApplName(copy, 0), "Retail Statement");
    EXPECT_EQ(CsvGetNumApplGrpFields(copy), 6);

    // Read from the server and not from the client's list, so this shows what was really stored.
    // The result is allocated by the call and released with ArcCS_ApplGroupIdFree.
    ArcIdApplGroup *got = nullptr;
    ASSERT_EQ(ArcCS_ApplGroupIdGetInfo(&s.pS->Server, CsApplGroupRecord(copy)->pArcApplGroup->agid,
                                       0, &got),
              ARCCS_OKAY);
    EXPECT_EQ(got->id_perms, 0x1) << "the everybody entry's rights, not the first user's";
    EXPECT_EQ(got->doc_perms, 0x1);
    ASSERT_NE(got->q_restrict, nullptr);
    EXPECT_STREQ(got->q_restrict, "BRANCH = 'EAST'");
    ArcCS_ApplGroupIdFree(got);

    /* A group removed locally only. */
    CsvDeleteApplGroup(s.srv(), copy);
    EXPECT_EQ(CsvGetNumApplGroups(s.srv()), 2);
}

TEST(Applications, DeletingTheFirstOfThreeKeepsTheOthersData)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveApplGroups(s.srv()).RC, CSV_RC_OKAY);
    CsvApplGroup *log = GroupNamed(s.srv(), "System Log");
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(CsvGetNumAppls(log), 3);
    // Copied into strings because the delete below rearranges the applications that these names
    // belong to.
    std::string second = CsvGetApplName(log, 1), third = CsvGetApplName(log, 2);
    // The values 11 and 22 mark the second and third application, so that they can be recognized
    // after the move.
    EXPECT_EQ(CsvSetApplPID(log, 1, 11), 11);
    EXPECT_EQ(CsvSetApplPID(log, 2, 22), 22);
    EXPECT_EQ(CsvSetApplPID(log, 3, 33), 3) << "at appl_num: the count, nothing kept";
    // Loads the id entries of the third application only. The pointer to its first entry is kept
    // to show later that the list was moved along and not read anew.
    ASSERT_EQ(CsvApplIdsQuery(s.srv(), log, 2).RC, CSV_RC_OKAY);
    CsvApplIds *third_ids = CsvGetFirstApplIds(log, 2);

    // Removing index 0 shifts the others down by one, so 11 moves from index 1 to 0 and 22 from 2
    // to 1. The data kept beside each application has to move with its name.
    ASSERT_EQ(CsvApplDelete(s.srv(), log, 0).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetNumAppls(log), 2);
    EXPECT_EQ(CsvGetApplName(log, 0), second);
    EXPECT_EQ(CsvGetApplName(log, 1), third);
    EXPECT_EQ(CsvGetApplName(log, 2), nullptr) << "at appl_num: none";
    CommonServerInternalApplGroup *g = CsApplGroupRecord(log);
    EXPECT_EQ(g->pAppls[0].pid, 11);
    EXPECT_EQ(g->pAppls[1].pid, 22);
    // The flag must travel together with the list. If it stayed behind, the loaded entries would
    // be attached to an application that does not count as queried.
    EXPECT_TRUE(g->pAppls[1].ApplIdsRetrieved);
    EXPECT_EQ(CsvGetFirstApplIds(log, 1), third_ids);

    /* The server agrees. */
    Session other(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveOneApplGroup(other.srv(), "System Log").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumAppls(CsvGetFirstApplGroup(other.srv())), 2);
    // Index 2 was the third application before the delete. It now equals the count and is refused.
    EXPECT_EQ(CsvApplDelete(s.srv(), log, 2).Msg.ID, CSV_MSG_VALUE_NOT_SPECIFIED);
}

TEST(Parms, EachGetterReadsTheSampleApplicationsText)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveOneApplGroup(s.srv(), "Retail Statements").RC, CSV_RC_OKAY);
    CsvApplGroup *retail = GroupNamed(s.srv(), "Retail Statements");
    // The text belongs to the group and is not freed here, unlike the copies that some of the
    // getters below return.
    const char   *fv = CsvGetApplFixedView(retail, 0);
    ASSERT_NE(fv, nullptr);
    EXPECT_EQ(CsvParmsGetCCType(fv), 'A');
    EXPECT_EQ(CsvParmsGetCodepage(fv), 819);
    EXPECT_EQ(CsvParmsGetNumViews(fv), 1);
    // The name comes back as a heap copy that the caller must free.
    char *def = CsvParmsGetDefaultViewName(fv);
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def, "Statement");
    free(def);
    char **names = CsvParmsGetViewNames(fv);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "Statement");
    // One free releases the whole result; the names in it are not freed one by one.
    free(names);
    // Colours come back as the engine's letters: 'W' is white and 'L' is blue.
    EXPECT_EQ(CsvParmsGetViewBackgroundColor(fv, "Statement"), 'W');
    EXPECT_EQ(CsvParmsGetViewHeadingColor(fv, "Statement"), 'L');
    EXPECT_EQ(CsvParmsGetViewZoom(fv, "Statement"), 100);
    /* Unset keys: the engine's defaults, as letters. */
    EXPECT_EQ(CsvParmsGetRecFm(fv), 'S');
    EXPECT_EQ(CsvParmsGetOrient(fv), '0');
    EXPECT_EQ(CsvParmsGetPages(fv), 'A');
    EXPECT_EQ(CsvParmsGetPrMode(fv), 'N');
    EXPECT_EQ(CsvParmsGetLrecl(fv), 1);
    /* A fixed view without fields: an empty array, not a failure. */
    EXPECT_EQ(CsvParmsGetNumFields(fv), 0);
    // Even with no fields there is a block to free, so a caller can tell an empty view from a
    // failure, which would be null.
    csvfield *fields = CsvParmsGetFields(fv);
    EXPECT_NE(fields, nullptr);
    free(fields);
}

} // namespace
