// The property classes of the options' dialog properties: how each option
// is shown and which element edits it. Each registration makes a new
// no-lock object of its class (NewOptionPropClass), which the dialog
// property then keeps.
#pragma once

#include "platform/framework/propclass/enum_property_class.h"
#include "processing/engine/options/linear_value_property_class.h"

// Plain classes: the creator is the whole difference.
class TElevMaskPropClass : public TPropertyClass {
 public:
  TElevMaskPropClass();
};
class TMinTimePropClass : public TPropertyClass {
 public:
  TMinTimePropClass();
};
class TEnableKinematicPropClass : public TPropertyClass {
 public:
  TEnableKinematicPropClass();
};
class TSaveResidiulsPropClass : public TPropertyClass {
 public:
  TSaveResidiulsPropClass();
};
class TCMaxBLLenPropClass : public TPropertyClass {
 public:
  TCMaxBLLenPropClass();
};
class TUseMeteoModelPropClass : public TPropertyClass {
 public:
  TUseMeteoModelPropClass();
};
class TUseEstimateZenithPathDelayPropClass : public TPropertyClass {
 public:
  TUseEstimateZenithPathDelayPropClass();
};
class TAutoImportPropClass : public TPropertyClass {
 public:
  TAutoImportPropClass();
};

// The meteo and zenith-delay values and the troposphere note, laid out by
// the module's advanced hook.
class TAdvancedLayoutPropClass : public TPropertyClass {
 public:
  TAdvancedLayoutPropClass();
};
class TTropoDryTempPropClass : public TAdvancedLayoutPropClass {};
class TTropoPressurePropClass : public TAdvancedLayoutPropClass {};
class TTropoHumidityPropClass : public TAdvancedLayoutPropClass {};
class TTropoWarningPropClass : public TAdvancedLayoutPropClass {};
class TEZPD_MinLengthPropClass : public TAdvancedLayoutPropClass {};
class TEZPD_DurationPropClass : public TAdvancedLayoutPropClass {};
class TEZPD_DurationOfConstantPropClass : public TAdvancedLayoutPropClass {};

// The meteo reference height, in the project's length unit.
class TTropoHeightPropClass : public TDistLinearValuePropertyClass {
 public:
  TTropoHeightPropClass();
};

// Enumerations: the stored value is the item's position.
class TSatSystemPropClass : public TEnumPropertyClass {
 public:
  TSatSystemPropClass();
};
class TMinTimeTypePropClass : public TEnumPropertyClass {
 public:
  TMinTimeTypePropClass();
};
class TStaticEnginePropClass : public TEnumPropertyClass {
 public:
  TStaticEnginePropClass();
};
// Stop-and-go and kinematic engines offer the same modes.
class TStopGoEnginePropClass : public TEnumPropertyClass {
 public:
  TStopGoEnginePropClass();
};
class TTropoModelPropClass : public TEnumPropertyClass {
 public:
  TTropoModelPropClass();
};
class TDoCountDOPsPropClass : public TYesNoPropertyClass {
 public:
  TDoCountDOPsPropClass();
};

// A new object of class C with a count of 0 (the dialog property takes the
// first reference); null when it cannot be made.
template <class C>
IUnknown* NewOptionPropClass();
