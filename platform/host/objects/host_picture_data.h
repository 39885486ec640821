// The picture-data face of the host's image objects: a stream of the bytes
// of the picture file the image names (its property 15), so that callers
// copy a picture without knowing where the host keeps it.
#pragma once

#include "platform/com/stream.h"
#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"

struct IPictureData : IUnknown {
  // A new read-only stream at the picture's first byte; an error when the
  // image names no file or the file cannot be opened.
  virtual HRESULT GetPictureStream(IStream** out) = 0;
};
KV_DEFINE_IID(IPictureData, "4b0c7e21-5a31-4c8d-b6e2-7a1c03e5d901");

// A read-only stream over a file, read as it is asked for (never held
// whole). STG_E_FILENOTFOUND when the file cannot be opened.
HRESULT CreateFileReadStream(const YString& path, IStream** out);

// The picture-data face of an image object (a tear-off that keeps the image
// alive); every other interface is asked of the image itself.
HRESULT CreatePictureDataFace(IPropertyObject* image, void** out);
