// An object's picture: its index in the image list of its class's factory
// (IPropertyObjectFactory::CreateImageList, the 16x16 list that views and
// exports draw objects with). Classes whose objects have pictures answer
// IPropertyObjectImageIndex; TComPropertyObject::get_image_index asks it
// and answers -1 for objects without one.
#pragma once

#include "platform/framework/property_object.h"

struct IObjectFilter;

struct IPropertyObjectImageIndex : IUnknown {
  // The object's image index; `filter` (may be null) is the view's object
  // filter, for classes whose picture depends on what the view shows. S_OK
  // with the index, S_FALSE (index -1) when the object has no picture now.
  virtual HRESULT GetImageIndex(IObjectFilter* filter, int32_t* index) = 0;
};
KV_DEFINE_IID(IPropertyObjectImageIndex, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1023");

// Kinds of a factory's image lists (TComPropertyObjectFactory::create_image_list).
inline constexpr int32_t kImageListSmallIcons = 2;  // 16x16 pictures, the factory's CreateImageList
