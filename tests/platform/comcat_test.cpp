// Component categories: classes registered in the process, listed through the standard
// categories manager.
#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/comcat.h"

namespace {

// b is registered under mine before a, a is also placed in other, and b is registered twice; the
// listing is expected in first-registration order with no duplicates, and it shrinks after
// unregistration.
TEST(ComponentCategories, ClassesAreListedInRegistrationOrder) {
    CComPtr<ICatInformation> categories;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                               IID_ICatInformation, reinterpret_cast<void**>(&categories)),
              S_OK);
    const CATID mine = MakeGuid("0D9F1A44-5B2C-4E77-8A61-3C0B9E2D7F10");
    const CATID other = MakeGuid("0D9F1A44-5B2C-4E77-8A61-3C0B9E2D7F11");
    const CLSID a = MakeGuid("0D9F1A44-5B2C-4E77-8A61-3C0B9E2D7F20");
    const CLSID b = MakeGuid("0D9F1A44-5B2C-4E77-8A61-3C0B9E2D7F21");
    ASSERT_EQ(RegisterClassImplCategories(b, 1, &mine), S_OK);
    ASSERT_EQ(RegisterClassImplCategories(a, 1, &other), S_OK);
    ASSERT_EQ(RegisterClassImplCategories(a, 1, &mine), S_OK);
    ASSERT_EQ(RegisterClassImplCategories(b, 1, &mine), S_OK); // twice: listed once

    CComPtr<IEnumGUID> classes;
    ASSERT_EQ(categories->EnumClassesOfCategories(1, &mine, 0, nullptr, &classes), S_OK);
    GUID got[4];
    ULONG fetched = 0;
    // Asking for four when only two match returns S_FALSE, with fetched set to the number actually
    // written.
    EXPECT_EQ(classes->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0], b);
    EXPECT_EQ(got[1], a);
    EXPECT_EQ(classes->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(UnRegisterClassImplCategories(b, 1, &mine), S_OK);
    // A fresh enumerator is requested so that the listing reflects the unregistration above.
    classes.Release();
    ASSERT_EQ(categories->EnumClassesOfCategories(1, &mine, 0, nullptr, &classes), S_OK);
    EXPECT_EQ(classes->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], a);
    (void)UnRegisterClassImplCategories(a, 1, &mine);
    (void)UnRegisterClassImplCategories(a, 1, &other);
}

} // namespace
