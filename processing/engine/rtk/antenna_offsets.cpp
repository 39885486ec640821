/*
 * Turns the north, east and up antenna offsets of an occupation into a shift in X, Y, Z and uses
 * it to get from an antenna position to the mark. Both offsets are read from the observation
 * first; later they are summed and rotated at a given position, and the base routine applies the
 * result while it places the base point.
 */
#include "processing/engine/rtk/antenna_offsets.h"

#include "platform/geo/geo_calc.h"
#include "processing/results/index/occupation_offset.h"

namespace {

triad Triad(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

}  // namespace

TRTKSideOffsets ReadSideOffsets(IPropertyObject* observation, bool base) {
  TRTKSideOffsets offsets;
  offsets.mark_to_reference = Triad(GetOccupationOffset(observation, base, kOffsetMarkToReferencePoint));
  offsets.reference_to_phase = Triad(GetOccupationOffset(observation, base, kOffsetReferencePointToPhaseCentre));
  return offsets;
}

triad AntennaOffsetToXYZ(const TAbstractPoint3& position, const TRTKSideOffsets& offsets) {
  TAbstractPoint3 blh = position;
  Ellipsoid().XYZ_to_BLH(blh);
  // The rows of DneuDxyz are the local axes, so its transpose takes north,
  // east and up back to X, Y, Z.
  const matr3_3 to_xyz(DneuDxyz(blh), 't');
  return to_xyz * (offsets.mark_to_reference + offsets.reference_to_phase);
}

TAbstractPoint3 TakeBaseMark(TProcPoint* base, const TAbstractPoint3& antenna, const TRTKSideOffsets& offsets,
                             triad* offset) {
  // The first epoch that places a base sets processed, so later epochs take this branch and the
  // base stays put between them.
  if (base != nullptr && (base->processed || base->type == 0)) {
    const TAbstractPoint3 mark(base->position[0], base->position[1], base->position[2]);
    *offset = AntennaOffsetToXYZ(mark, offsets);
    return mark;
  }
  *offset = AntennaOffsetToXYZ(antenna, offsets);
  // The offset was rotated at the antenna, as the mark is not known yet.
  const TAbstractPoint3 mark = antenna - *offset;
  if (base != nullptr) {
    base->position = {mark[0], mark[1], mark[2]};
    if (base->type > 0) {
      base->type = 1;
      base->rms = 1;
    }
    base->processed = 1;
  }
  return mark;
}
