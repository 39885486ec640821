// How VumoData's classes present themselves: their captions and the image
// strip users, groups and grants share.
#include <set>

#include "collaboration/tests/vumo_module_fixture.h"
#include "exchangexml/export/exchange_xml_file.h"
#include "platform/dialogs/image_list.h"

namespace {

using ClassDisplay = VumoModuleTest;

TEST_F(ClassDisplay, ClassesAreCaptionedFromTheModulesStrings) {
  struct Case {
    CLSID clsid;
    const char* caption;
  };
  const Case cases[] = {{CLSID_RemoteUser, "User"},
                        {CLSID_RemoteUsersGroup, "Group"},
                        {CLSID_RemoteUsersRights, ""},
                        {CLSID_ExchangeXMLFile, "Exchange XML"}};
  for (const Case& c : cases) {
    ComPtr<IPropertyObjectFactory> factory;
    ASSERT_EQ(KVCoGetClassObject(c.clsid, &factory, env_.Get()), S_OK) << c.caption;
    EXPECT_EQ(KVGetClassCaption(factory.Get()), c.caption);
  }
}

// The colours of an image other than its background.
std::set<uint32_t> FigureColours(HIMAGELIST list, int32_t index) {
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint32_t rgb = 0;
      if (ImageList_GetPixel(list, index, x, y, &rgb) && rgb != 0xC0C0C0u) colours.insert(rgb);
    }
  return colours;
}

TEST_F(ClassDisplay, UsersGroupsAndGrantsShareOneStripOfThreeFigures) {
  for (REFCLSID clsid : {CLSID_RemoteUser, CLSID_RemoteUsersGroup, CLSID_RemoteUsersRights}) {
    ComPtr<IPropertyObjectFactory> factory;
    ASSERT_EQ(KVCoGetClassObject(clsid, &factory, env_.Get()), S_OK);
    void* made = nullptr;
    ASSERT_EQ(factory->CreateImageList(&made), S_OK);
    HIMAGELIST list = static_cast<HIMAGELIST>(made);
    ASSERT_EQ(ImageList_GetImageCount(list), 3);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &width, &height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // Three figures (all users), two (a group), one (a user).
    EXPECT_EQ(FigureColours(list, 0).size(), 3u);
    EXPECT_EQ(FigureColours(list, 1).size(), 2u);
    EXPECT_EQ(FigureColours(list, 2).size(), 1u);
    ImageList_Destroy(list);
  }
}

}  // namespace
