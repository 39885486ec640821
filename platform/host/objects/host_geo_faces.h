// The geo interfaces that some host classes answer, as small faces of the
// object instead of bases of every object: a datum converts, a unit scales,
// unit options name their units, and points and coordinate records read
// and write positions.
#pragma once

#include "platform/geo/geo_interfaces.h"
#include "platform/host/objects/unit_options_units.h"

class THostObject;
class TUndoAction;

// A datum's and a unit's faces live in the object and share its count, so
// the object answers the same pointer for as long as it lives (positions
// hold their system and unit by these pointers).
class THostCoordSystemFace final : public IGeoCoordSystem {
 public:
  explicit THostCoordSystemFace(THostObject* object) : object_(object) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT ToGeocentric(uint32_t form, const double in[3], double out[3]) override;
  HRESULT FromGeocentric(uint32_t form, const double in[3], double out[3]) override;

 private:
  THostObject* object_;
};

// A unit answers as a metric unit and as the unit number editors show
// values in (scale: units per metre).
class THostMetricUnitFace final : public IMetricUnit, public IMeasureUnit {
 public:
  explicit THostMetricUnitFace(THostObject* object) : object_(object) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  double to_metr(double value) override;
  double from_metr(double value) override;
  YString get_name() override;
  double get_scale() override;

 private:
  THostObject* object_;
};

// The unit options' units face: their linear unit (property 31).
class THostUnitOptionsFace final : public IUnitOptionsUnits {
 public:
  explicit THostUnitOptionsFace(THostObject* object) : object_(object) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT HostOperation1() override { return E_NOTIMPL; }
  HRESULT HostOperation2() override { return E_NOTIMPL; }
  HRESULT HostOperation3() override { return E_NOTIMPL; }
  HRESULT HostOperation4() override { return E_NOTIMPL; }
  HRESULT HostOperation5() override { return E_NOTIMPL; }
  HRESULT GetLinearUnit(IUnknown** out) override;

 private:
  THostObject* object_;
};

// The position face of a point or a coordinate record: a tear-off that
// keeps the object alive; every other interface is asked of the object.
HRESULT CreateCoordPointFace(THostObject* object, void** out);

// Puts an undo action into the current context (none outside one).
void RecordUndoAction(TUndoAction* action);
