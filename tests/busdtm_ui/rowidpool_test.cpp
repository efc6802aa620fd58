// The device lists' row-id pool: dense ids, freed ids handed out again, a restart at 0.
#include "rowidpool.h"

#include <gtest/gtest.h>

namespace {

using xt::deliverable_ui::CRowIdPool;

// Id 1 is freed just before Clear, so the pool must also forget its freed ids: a leftover entry
// would make the next Allocate return 1 instead of 0.
TEST(RowIdPool, HandsOutIdsInOrderAndRestartsAtZeroWhenEmptied) {
    CRowIdPool pool;
    EXPECT_EQ(pool.Allocate(), 0);
    EXPECT_EQ(pool.Allocate(), 1);
    EXPECT_EQ(pool.Allocate(), 2);
    EXPECT_EQ(pool.Size(), 3u);
    pool.Free(1);
    pool.Clear();
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_FALSE(pool.IsAllocated(0));
    EXPECT_EQ(pool.Allocate(), 0);
    EXPECT_EQ(pool.Allocate(), 1);
}

// Ids 0 to 3 are handed out, then 1 and 3 are freed. Reuse runs backwards, 3 then 1, and only then
// comes the new id 4.
TEST(RowIdPool, FreedIdsComeBackLastFreedFirstBeforeThePoolGrows) {
    CRowIdPool pool;
    for (int i = 0; i < 4; ++i) {
        pool.Allocate();
    }
    EXPECT_TRUE(pool.Free(1));
    EXPECT_TRUE(pool.Free(3));
    EXPECT_FALSE(pool.IsAllocated(3));
    EXPECT_EQ(pool.Allocate(), 3);
    EXPECT_EQ(pool.Allocate(), 1);
    EXPECT_EQ(pool.Allocate(), 4);
    EXPECT_TRUE(pool.IsAllocated(1));
}

TEST(RowIdPool, RefusesToFreeAnIdItDidNotHandOut) {
    CRowIdPool pool;
    pool.Allocate();
    pool.Allocate();
    // With ids 0 and 1 handed out, 2 is the nearest id above the valid range and -1 the nearest
    // below.
    for (int nId : {-2, -1, 2, 100}) {
        EXPECT_FALSE(pool.Free(nId)) << nId;
    }
    EXPECT_TRUE(pool.Free(0));
    EXPECT_FALSE(pool.Free(0)) << "freed twice";
    EXPECT_EQ(pool.Allocate(), 0);
    EXPECT_EQ(pool.Allocate(), 2) << "the chain held id 0 once only";
}

}  // namespace
