/*
 * Tests the typed cache entry and the per-node cache that hands entries out by key. A plain entry
 * is invalid until SetValue, leaves the caller's variable alone on a miss, and can be invalidated
 * and set again. A BSTR entry stores its own copy and gives each reader a fresh copy.
 * NodeCacheTest builds a test driver attached to its tree, so that the driver and a channel node
 * each hold their own entries; teardown checks that no node is left alive.
 */
#include <gtest/gtest.h>

#include "TestTree.h"
#include "platform/oleauto.h"

using namespace qv;
using namespace qv::testing;

namespace {

// An enum whose underlying type is LONG, showing that the entry handles scoped enums as well as
// plain integral types.
enum class SampleModeEnum : LONG { RealTime = 0, Equivalent = 1 };

template <class T>
class PlainCacheEntryTest : public ::testing::Test {};

using PlainTypes = ::testing::Types<LONG, SHORT, double, SampleModeEnum>;
// Runs the typed test once for each of LONG, SHORT, double and SampleModeEnum.
TYPED_TEST_SUITE(PlainCacheEntryTest, PlainTypes);

TYPED_TEST(PlainCacheEntryTest, InvalidUntilSetAndAfterInvalidate) {
    CCacheEntry<TypeParam> entry;
    // out starts at 1 so that a miss which wrote anything would show. Storing 0 next shows that a
    // zero value still counts as valid.
    TypeParam out = static_cast<TypeParam>(1);
    EXPECT_FALSE(entry.IsValid());
    EXPECT_FALSE(entry.GetValue(&out));
    EXPECT_EQ(out, static_cast<TypeParam>(1)); // untouched

    entry.SetValue(static_cast<TypeParam>(0));
    EXPECT_TRUE(entry.GetValue(&out));
    EXPECT_EQ(out, static_cast<TypeParam>(0));

    // Invalidate only clears validity; the following SetValue makes the entry usable again, and it
    // then reads 1.
    entry.Invalidate();
    EXPECT_FALSE(entry.GetValue(&out));
    entry.SetValue(static_cast<TypeParam>(1));
    EXPECT_TRUE(entry.GetValue(&out));
    EXPECT_EQ(out, static_cast<TypeParam>(1));
}

TEST(CacheEntryTest, BstrEntryOwnsItsCopy) {
    CCacheEntry<BSTR> entry;
    BSTR out = nullptr;
    EXPECT_FALSE(entry.GetValue(&out));

    BSTR first = SysAllocString(u"first");
    entry.SetValue(first);
    SysFreeString(first); // the entry kept its own copy
    // Seven code units with an embedded null. This shows that the copy follows SysStringLen rather
    // than stopping at the first null, and that a second SetValue replaces the first value.
    BSTR second = SysAllocStringLen(u"sec\0ond", 7);
    entry.SetValue(second);
    SysFreeString(second);

    ASSERT_TRUE(entry.GetValue(&out));
    EXPECT_EQ(std::u16string_view(out, SysStringLen(out)), std::u16string_view(u"sec\0ond", 7));
    BSTR again = nullptr;
    ASSERT_TRUE(entry.GetValue(&again));
    EXPECT_NE(out, again); // each read is a new string the caller frees
    SysFreeString(out);
    SysFreeString(again);

    // A null string is a value too.
    entry.SetValue(nullptr);
    // After storing null, GetValue still succeeds and writes null, so a hit is told from a miss by
    // the return value, not by the pointer.
    ASSERT_TRUE(entry.GetValue(&out));
    EXPECT_EQ(out, nullptr);

    // The string stored last is freed by Invalidate (the leak checker watches).
    BSTR last = SysAllocString(u"last");
    entry.SetValue(last);
    SysFreeString(last);
    entry.Invalidate();
    EXPECT_FALSE(entry.GetValue(&out));
}

class NodeCacheTest : public ::testing::Test {
protected:
    // Resets the knobs and creates the driver. It then takes the reference this fixture releases,
    // attaches the driver as the root of its own tree, and picks the first node of the TestChannel
    // collection as the channel under test.
    void SetUp() override {
        Knobs().Reset();
        ASSERT_EQ(CComObject<TestDriver>::CreateInstance(&driver), S_OK);
        driver->AddRef();
        ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
        channel = (*driver->GetRepCapCollection("TestChannel"))[0];
    }
    // Detaches before the final Release; LiveNodes must then be zero, so any node that outlived
    // the tree fails the test.
    void TearDown() override {
        ASSERT_EQ(driver->DetachFromTree(), S_OK);
        driver->Release();
        EXPECT_EQ(LiveNodes(), 0);
    }
    CComObject<TestDriver>* driver = nullptr;
    CNode* channel = nullptr;
};

TEST_F(NodeCacheTest, CreatedInvalidOnFirstUseAndFoundAgain) {
    // The first lookup of a key creates an entry, invalid until it is set. Later lookups with the
    // same key return the same pointer.
    CCacheEntry<double>* entry = driver->GetCacheEntry<double>("IQuorvelTessarionChannel.Range");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->IsValid());
    entry->SetValue(2.5);
    EXPECT_EQ(driver->GetCacheEntry<double>("IQuorvelTessarionChannel.Range"), entry);
    double out = 0;
    EXPECT_TRUE(entry->GetValue(&out));
    EXPECT_EQ(out, 2.5);
    // Keys are case-sensitive.
    EXPECT_NE(driver->GetCacheEntry<double>("iquorveltessarionchannel.range"), entry);
}

// The same key on the driver and on the channel gives two separate entries. The channel misses
// although the driver's entry is set, and setting the channel's entry to 9 leaves the driver's 4
// in place.
TEST_F(NodeCacheTest, NodesKeepIndependentEntries) {
    driver->GetCacheEntry<LONG>("IFoo.Count")->SetValue(4);
    LONG out = 0;
    EXPECT_FALSE(channel->GetCacheEntry<LONG>("IFoo.Count")->GetValue(&out));
    channel->GetCacheEntry<LONG>("IFoo.Count")->SetValue(9);
    EXPECT_TRUE(driver->GetCacheEntry<LONG>("IFoo.Count")->GetValue(&out));
    EXPECT_EQ(out, 4);
}

TEST_F(NodeCacheTest, BstrEntriesGoWithTheirNode) {
    // One string is stored under two keys on two nodes and freed straight away. This relies on
    // each entry holding its own copy.
    BSTR text = SysAllocString(u"label");
    channel->GetCacheEntry<BSTR>("IQuorvelTessarionChannel.Label")->SetValue(text);
    driver->GetCacheEntry<BSTR>("IQuorvelTessarionSystem.Name")->SetValue(text);
    SysFreeString(text);
    // The node frees its entries and their strings (checked by the leak checker).
}

TEST_F(NodeCacheTest, AKeyReadAsAnotherTypeIsCaught) {
    driver->GetCacheEntry<LONG>("IFoo.Mode")->SetValue(-1);
    // Debug builds stop here; release builds hand out a separate entry of the asked type
    // instead of reading the long's bytes as a double.
    EXPECT_DEBUG_DEATH(
        {
            CCacheEntry<double>* other = driver->GetCacheEntry<double>("IFoo.Mode");
            double out = 0;
            EXPECT_FALSE(other->GetValue(&out));
        },
        "one value type");
    // In debug builds the death statement runs in a child process, and in release builds it
    // touches a separate entry. Either way the original LONG entry still reads -1.
    LONG out = 0;
    EXPECT_TRUE(driver->GetCacheEntry<LONG>("IFoo.Mode")->GetValue(&out));
    EXPECT_EQ(out, -1);
}

} // namespace
