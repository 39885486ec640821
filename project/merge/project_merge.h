// Merging another job into the project: the project forwards the three
// insertion operations of its IPropertyObject face here. The merge state
// lives between merges because BeforeInsertObject reads it while the object
// libraries move the inserted job's objects in (and for any later insertion).
#pragma once

#include <cstdint>

#include "platform/framework/execution_context.h"
#include "platform/framework/property_object.h"

// Bits of the insert flags the merge reads itself; the whole word goes on
// to the point preparation and to the insert functions that take flags.
inline constexpr uint32_t kInsertMergeConfiguration = 4;
inline constexpr uint32_t kInsertSilent = 16;
// What every merge hands to the point preparation.
inline constexpr uint32_t kPointPreparationWord = 0x1000A000;

class TProjectMerge {
 public:
  // Merges `inserted` into `project`: S_OK (also when `inserted` is no file
  // object, which changes nothing), S_FALSE when the user cancelled the
  // configuration dialog, or the point preparation's failure.
  HRESULT Insert(IPropertyObject* project, IPropertyObject* inserted, uint32_t flags, POExecutionContext* ctx);
  // Fits an object's location record to the project just before the object
  // joins it. Always S_OK.
  HRESULT BeforeInsertObject(IPropertyObject* project, IPropertyObject* object);
  // Every class is accepted.
  HRESULT CanInsertObjectOfClass(IPropertyObject* project, IPropertyObjectFactory* factory, int32_t arg);

  uint32_t PointPreparationWord() const { return point_preparation_; }
  int32_t CoordinateMode() const { return coordinate_mode_; }
  bool InsertingJob() const { return inserting_job_; }

 private:
  uint32_t point_preparation_ = 0;
  int32_t coordinate_mode_ = 0;
  bool inserting_job_ = false;
};
