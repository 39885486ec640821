// Small XML files of host objects for tests, loaded into an environment and
// dumped back for golden comparisons:
//   <objects>
//     <obj class="Point" h="7"><p id="1">P1</p><ref id="50" h="1"/></obj>
//   </objects>
// `p` is a value (its text form, host_values.h; `i` gives the element of a
// multi-valued property) or the name a named link keeps; `ref` is a link to
// the object of handle h, or a member of a set. Class names are the
// schema's. Loading writes without notices or context.
#pragma once

#include <vector>

#include "platform/framework/property_object.h"

class THostFixture {
 public:
  THostFixture() = default;
  THostFixture(const THostFixture&) = delete;
  THostFixture& operator=(const THostFixture&) = delete;
  // Destroys the objects it holds: their links to one another would keep
  // them alive otherwise.
  ~THostFixture() { DestroyAll(); }

  HRESULT Load(const YString& xml, IUnknown* environment);
  // The reason of the last failed load.
  const YString& Error() const { return error_; }
  IPropertyObject* Object(uint32_t handle) const;
  // Objects made outside the file join the fixture (and its dump).
  void Adopt(IPropertyObject* object) { objects_.emplace_back(object); }
  YString Dump() const;
  void DestroyAll();

 private:
  HRESULT Fail(const YString& why);
  std::vector<ComPtr<IPropertyObject>> objects_;
  YString error_;
};

// The dump of objects in the given order; references name handles.
YString DumpHostObjects(const std::vector<IPropertyObject*>& objects);
