/*
 * Tests how a TestDriver builds its tree of repeated-capability nodes (channels, and leaves under
 * each channel when asked) on AttachToTree and tears it down on DetachFromTree. Knobs() configures
 * the driver before each attach: extra dynamic names, children, and injected failures. EventLog()
 * records the order of init and close, while LiveNodes() and RefCount() check that every node
 * created is released. The fixture makes one driver per test and in TearDown releases it and
 * expects no live nodes, so each test must detach what it attached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestTree.h"

using namespace qv;
using namespace qv::testing;

namespace {

class NodeTreeTest : public ::testing::Test {
protected:
    // Knobs and the event log are shared across tests, so they are reset before each test builds
    // its driver. The fixture's own AddRef gives the driver the count of 1 that the tests use as
    // their baseline.
    void SetUp() override {
        Knobs().Reset();
        EventLog().clear();
        ASSERT_EQ(CComObject<TestDriver>::CreateInstance(&driver), S_OK);
        driver->AddRef();
    }
    // Tests that release the driver themselves set it to null so it is not released twice here.
    // The LiveNodes check then catches any node a test leaked.
    void TearDown() override {
        if (driver)
            driver->Release();
        EXPECT_EQ(LiveNodes(), 0);
    }

    // Returns a static empty vector when the driver has no TestChannel collection, so callers can
    // call size() or loop without a null check.
    const std::vector<CNode*>& Channels() {
        const std::vector<CNode*>* channels = driver->GetRepCapCollection("TestChannel");
        static const std::vector<CNode*> none;
        return channels ? *channels : none;
    }
    // dynamic_cast gives null for a node that is not a CRepCap, which the tests check with
    // ASSERT_NE before use.
    static CRepCap* AsRepCap(CNode* node) { return dynamic_cast<CRepCap*>(node); }

    CComObject<TestDriver>* driver = nullptr;
};

// The two default channels come first and the two dynamic names follow, with indexes 0 to 3 in
// that order. Each channel's driver, root driver and parent all point at the driver, which is the
// root with no parent link and an empty full name.
TEST_F(NodeTreeTest, DefaultNamesThenDynamicNamesInIndexOrder) {
    Knobs().dynamicChannelNames = {"Channel3", "Channel4"};
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);

    ASSERT_EQ(Channels().size(), 4u);
    const char* expected[] = {"Channel1", "Channel2", "Channel3", "Channel4"};
    for (int i = 0; i < 4; ++i) {
        CRepCap* channel = AsRepCap(Channels()[i]);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetInstanceName(), expected[i]);
        EXPECT_EQ(channel->GetIndex(), i);
        EXPECT_EQ(channel->GetDriver(), driver);
        EXPECT_EQ(channel->GetRootDriver(), driver);
        EXPECT_EQ(channel->GetParentLink(), driver);
        EXPECT_EQ(channel->GetParentDriver(), driver);
        EXPECT_FALSE(channel->IsRoot());
    }
    EXPECT_TRUE(driver->IsRoot());
    EXPECT_EQ(driver->GetParentLink(), nullptr);
    EXPECT_EQ(driver->GetFullName(), "");
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
}

// The full name is Collection[VirtualName]. The map key "channel2" matches the instance
// "Channel2", so the lookup ignores case. A leaf joins its channel's full name with '.'.
TEST_F(NodeTreeTest, FullNamesUseTheVirtualNameAndTheParentChain) {
    Knobs().channelsHaveChildren = true;
    driver->PhysicalToVirtual()["channel2"] = "Probe";
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);

    CRepCap* first = AsRepCap(Channels()[0]);
    CRepCap* second = AsRepCap(Channels()[1]);
    EXPECT_EQ(first->GetFullName(), "TestChannel[Channel1]");
    EXPECT_EQ(second->GetFullName(), "TestChannel[Probe]");
    // The virtual name is looked up, not the physical name.
    EXPECT_EQ(second->GetVirtualName("Channel2"), "Probe");

    const std::vector<CNode*>* leaves = second->GetRepCapCollection("TestLeaf");
    ASSERT_NE(leaves, nullptr);
    ASSERT_EQ(leaves->size(), 2u);
    CRepCap* leaf = AsRepCap((*leaves)[1]);
    EXPECT_EQ(leaf->GetIndex(), 1);
    EXPECT_EQ(leaf->GetDriver(), driver);
    EXPECT_EQ(leaf->GetParentLink(), second);
    EXPECT_EQ(leaf->GetParentDriver(), nullptr); // its parent is a channel, not the driver
    EXPECT_EQ(leaf->GetFullName(), "TestChannel[Probe].TestLeaf[Sub2]");

    // Computed once and kept: a later change of the name map does not show.
    driver->PhysicalToVirtual()["channel1"] = "Renamed";
    EXPECT_EQ(first->GetFullName(), "TestChannel[Channel1]");
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
}

// Count trace: the fixture's 1, plus two channels holding 2 references each (4), plus four leaves
// holding 1 each on the driver, since a leaf's parent is its channel (4), gives 9. Each channel
// has 1 from the collection plus 1 from each of its two leaves. The 6 live nodes match two
// channels and four leaves, so the driver itself is not counted there.
TEST_F(NodeTreeTest, ReferencesAcrossAttachAndDetach) {
    Knobs().channelsHaveChildren = true;
    EXPECT_EQ(RefCount(driver), 1u);
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    // Each channel holds its driver and parent (both the driver); each leaf its driver and
    // its channel. The driver's own link is not counted.
    EXPECT_EQ(RefCount(driver), 1u + 2 * 2 + 2 * 2 * 1);
    for (CNode* channel : Channels())
        EXPECT_EQ(RefCount(channel), 1u /*collection*/ + 2 /*leaves*/);
    EXPECT_EQ(LiveNodes(), 6);

    // A client keeps one channel across the close.
    CNode* kept = Channels()[0];
    // The extra reference keeps this channel alive after CloseChildren and DetachFromTree drop the
    // tree's references. Once detached it has no driver or parent link and no leaf collection, and
    // its final Release brings LiveNodes to 0.
    kept->AddRef();
    ASSERT_EQ(driver->CloseChildren(), S_OK);
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    EXPECT_EQ(driver->GetRepCapCollection("TestChannel"), nullptr);
    EXPECT_EQ(RefCount(driver), 1u);
    EXPECT_EQ(RefCount(kept), 1u);
    EXPECT_EQ(LiveNodes(), 1);
    EXPECT_EQ(kept->GetDriverLink(), nullptr);
    EXPECT_EQ(kept->GetParentLink(), nullptr);
    EXPECT_EQ(kept->GetRepCapCollection("TestLeaf"), nullptr);
    kept->Release();
    EXPECT_EQ(LiveNodes(), 0);

    // A second attach builds the collections again.
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    EXPECT_EQ(Channels().size(), 2u);
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    EXPECT_EQ(RefCount(driver), 1u);
}

// When fetching dynamic names fails, AttachToTree returns that HRESULT unchanged and leaves no
// collection, no live node and no extra driver reference. DetachFromTree still succeeds
// afterwards.
TEST_F(NodeTreeTest, FailingDynamicNamesCreateNothing) {
    Knobs().dynamicNamesResult = E_ACCESSDENIED;
    EXPECT_EQ(driver->AttachToTree(driver, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(driver->GetRepCapCollection("TestChannel"), nullptr);
    EXPECT_EQ(LiveNodes(), 0);
    EXPECT_EQ(RefCount(driver), 1u);
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
}

// A creator that fails, or an instance that fails to attach, leaves no collection and no
// instance holding the driver.
TEST_F(NodeTreeTest, FailedCollectionReleasesWhatItCreated) {
    // The two fields hold zero-based positions; the cases use -1 for the failure not under test.
    // With one dynamic name there are three channels, so position 2 is the dynamic one.
    struct Case {
        const char* name;
        int failCreateAt;
        int failChannelAttachAt;
        HRESULT expected;
    };
    const Case cases[] = {
        {"first creator returns null", 0, -1, E_OUTOFMEMORY},
        {"second creator returns null", 1, -1, E_OUTOFMEMORY},
        {"third instance fails to attach", -1, 2, E_ABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Knobs are reset each round so one case's failure does not carry into the next, and each
        // case detaches before the next attach.
        Knobs().Reset();
        Knobs().channelsHaveChildren = true;
        Knobs().dynamicChannelNames = {"Channel3"};
        Knobs().failCreateAt = c.failCreateAt;
        Knobs().failChannelAttachAt = c.failChannelAttachAt;
        EXPECT_EQ(driver->AttachToTree(driver, nullptr), c.expected);
        EXPECT_EQ(driver->GetRepCapCollection("TestChannel"), nullptr);
        EXPECT_EQ(LiveNodes(), 0);
        EXPECT_EQ(RefCount(driver), 1u);
        ASSERT_EQ(driver->DetachFromTree(), S_OK);
    }
}

// Init runs depth-first: a channel, then its leaves in index order. Close runs each channel's
// leaves before that channel, channel by channel.
TEST_F(NodeTreeTest, ParentsInitializeFirstAndCloseLast) {
    Knobs().channelsHaveChildren = true;
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    ASSERT_EQ(driver->InitializeChildren(), S_OK);
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"init Channel1", "init Channel1.Sub1",
                                                    "init Channel1.Sub2", "init Channel2",
                                                    "init Channel2.Sub1", "init Channel2.Sub2"}));
    EventLog().clear();
    ASSERT_EQ(driver->CloseChildren(), S_OK);
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"close Channel1.Sub1", "close Channel1.Sub2",
                                                    "close Channel1", "close Channel2.Sub1",
                                                    "close Channel2.Sub2", "close Channel2"}));
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
}

// SetDriver with the node itself leaves the count unchanged, so a node holds no counted reference
// on itself.
TEST_F(NodeTreeTest, SetDriverCountsOnlyAForeignDriver) {
    // Attaching resets the shadow state of the driver (and of each instance).
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    EXPECT_EQ(driver->shadowResets, 1);
    const ULONG attached = RefCount(driver);
    driver->SetDriver(driver);
    EXPECT_EQ(RefCount(driver), attached);
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    EXPECT_EQ(driver->GetDriverLink(), nullptr);
    EXPECT_EQ(RefCount(driver), 1u);
    // Final release of the driver (no parent) does not release its own link.
    driver->SetDriver(driver);
    // The driver is nulled after this final release so TearDown does not release it again.
    driver->Release();
    driver = nullptr;
}

TEST_F(NodeTreeTest, InvalidationWalksTheWholeTree) {
    Knobs().channelsHaveChildren = true;
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    // This is the first leaf of the second channel. Invalidating from the root must reach it two
    // levels down.
    CNode* leaf = (*Channels()[1]->GetRepCapCollection("TestLeaf"))[0];
    driver->GetCacheEntry<double>("IDriver.Level")->SetValue(1.5);
    leaf->GetCacheEntry<LONG>("ILeaf.Count")->SetValue(3);
    driver->InvalidateCacheEntriesTree();
    EXPECT_FALSE(driver->GetCacheEntry<double>("IDriver.Level")->IsValid());
    EXPECT_FALSE(leaf->GetCacheEntry<LONG>("ILeaf.Count")->IsValid());

    // The attach made the first shadow reset, so this tree-wide reset takes the count to 2.
    driver->InvalidateAttributeCacheTree();
    EXPECT_EQ(driver->shadowResets, 2);
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
}

// Commands() acts as a stack: GetCurrentCommand reads the last one pushed, PopCommand removes and
// returns it, and both give "" when it is empty.
TEST_F(NodeTreeTest, CommandStacksAnswerTheInnermostCall) {
    EXPECT_EQ(driver->GetCurrentCommand(), "");
    EXPECT_EQ(driver->GetCurrentResponseFormat(), "");
    EXPECT_EQ(driver->PopCommand(), ""); // an unmatched pop changes nothing
    auto& commands = driver->Commands();
    commands.push_back("CHAN1:RANG 1");
    commands.push_back("CHAN1:OFFS 0");
    EXPECT_EQ(driver->GetCurrentCommand(), "CHAN1:OFFS 0");
    EXPECT_EQ(driver->PopCommand(), "CHAN1:OFFS 0");
    EXPECT_EQ(driver->GetCurrentCommand(), "CHAN1:RANG 1");
    EXPECT_EQ(driver->PopCommand(), "CHAN1:RANG 1");
    EXPECT_EQ(driver->GetCurrentCommand(), "");
}

} // namespace
