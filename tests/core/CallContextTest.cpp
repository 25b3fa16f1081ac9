/*
 * Tests how a call context forms its property key and how scopes stack contexts. CCallContextScope
 * pushes in its constructor and pops in its destructor, so leaving a block restores the enclosing
 * head.
 */
#include <gtest/gtest.h>

#include "core/CallContext.h"

using namespace qv;

// The key is the interface name, a dot, and the method name with an exact lowercase "get_" or
// "put_" removed. So Get_ and a bare get stay as they are, and "get_" alone leaves an empty
// property.
TEST(CallContextTest, PropertyKeyDropsOnlyAnExactAccessorPrefix) {
    struct Row {
        const char* method;
        const char* key;
    } rows[] = {
        {"get_Level", "IIviScopeTrigger.Level"},
        {"put_Level", "IIviScopeTrigger.Level"},
        {"Abort", "IIviScopeTrigger.Abort"},
        {"Get_Level", "IIviScopeTrigger.Get_Level"},
        {"get", "IIviScopeTrigger.get"},
        {"get_", "IIviScopeTrigger."},
        {"", "IIviScopeTrigger."},
    };
    for (const auto& r : rows) {
        CCallContext ctx(IID_NULL, "IIviScopeTrigger", r.method);
        EXPECT_STREQ(ctx.GetPropertyKey(), r.key) << r.method;
        EXPECT_STREQ(ctx.GetMethodName(), r.method);
    }
}

TEST(CallContextTest, ScopesNestAndPopOnEveryExit) {
    CCallContextStack stack;
    CCallContext outer(IID_NULL, "IIviDriver", "Initialize");
    CCallContext inner(IID_NULL, "IIviDriverUtility", "Reset");
    EXPECT_EQ(stack.Head(), nullptr);
    {
        CCallContextScope a(stack, &outer);
        {
            CCallContextScope b(stack, &inner);
            EXPECT_EQ(stack.Head(), &inner);
        }
        EXPECT_EQ(stack.Head(), &outer);
    }
    EXPECT_TRUE(stack.IsEmpty());
}
