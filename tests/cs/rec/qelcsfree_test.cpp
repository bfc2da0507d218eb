/* The free calls release everything a record owns: records filled with
 * heap texts and arrays the way the local server and the codecs fill them,
 * freed under LeakSanitizer in the sanitizer build. */
#include "cs/rec/qelcsfree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

char *dup(const char *s)
{
    return strdup(s);
}

template <class T>
T *zeroed()
{
    return static_cast<T *>(calloc(1, sizeof(T)));
}

TEST(CsFree, RecordsWithOwnedTextsAndArrays)
{
    ArcIdApplGroup *id = zeroed<ArcIdApplGroup>();
    id->q_restrict = dup("acct = 7");
    EXPECT_EQ(ArcCS_ApplGroupIdFree(id), 0);

    ArcAnn *ann = zeroed<ArcAnn>();
    ann->text_buf = dup("a note");
    ann->image_buf_size = 4;
    ann->image_buf = static_cast<char *>(malloc(4));
    EXPECT_EQ(ArcCS_AnnFree(ann), 0);

    ArcNamedQuery *nq = zeroed<ArcNamedQuery>();
    nq->buf = dup("[Q]\nA=1\n");
    EXPECT_EQ(ArcCS_NamedQueryFree(nq), 0);

    ArcFolder *f = zeroed<ArcFolder>();
    f->flds_num = 2;
    f->flds = static_cast<ArcFieldInfo *>(calloc(2, sizeof(ArcFieldInfo)));
    EXPECT_EQ(ArcCS_FolderFree(f), 0);
}

TEST(CsFree, ListsAndNullRecords)
{
    ArcGroupList *head = nullptr;
    for (int i = 0; i < 3; ++i) {
        ArcGroupList *cell = zeroed<ArcGroupList>();
        cell->group = zeroed<ArcGroup>();
        cell->next = head;
        head = cell;
    }
    EXPECT_EQ(ArcCS_GroupListFree(head), 0);

    ArcSegmentList *sl = zeroed<ArcSegmentList>();
    sl->seg_num = 2;
    sl->segs = static_cast<ArcSegment *>(calloc(2, sizeof(ArcSegment)));
    EXPECT_EQ(ArcCS_SegListFree(sl), 0);

    EXPECT_EQ(ArcCS_UserFree(nullptr), 0);
    EXPECT_EQ(ArcCS_FolderFree(nullptr), 0);
    EXPECT_EQ(ArcCS_PrinterListFree(nullptr), 0);
    EXPECT_EQ(ArcCS_SegListFree(nullptr), 0);
}

} // namespace
