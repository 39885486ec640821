// GNSS, total-station, level, tape and imaging classes.
#include "platform/host/objects/host_behaviours.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_kinematic_links.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/geo/standard_systems.h"

namespace {
using T = HostValueType;
constexpr HostLookup kByOwner = HostLookup::kOwnerMembers;
constexpr HostLookup kByClass = HostLookup::kClassCollection;
const CLSID* const kPoint = &CLSID_HostPoint;
const CLSID* const kSource = &CLSID_HostSourceRecord;

// Total-station and level lengths are held in metres: the unit link starts
// at the standard metre unit, so that a conversion by the object's unit and
// a reader taking the values as they are agree.
HostPropRow MetreUnit() { return Link(31, "Unit", &CLSID_HostMetricUnit).Initial(kUnitNameMeters); }

// The values a kinematic run holds once per point (one shared count).
struct PerPointRow {
  int32_t id;
  const char* name;
  HostValueType type;
};
const PerPointRow kPerPointRows[] = {
    {7, "Time", T::kTimeNS}, {8, "Duration", T::kTimeNS}, {19, "dX", T::kF64}, {20, "dY", T::kF64},
    {21, "dZ", T::kF64}, {60, "Solution", T::kU16}, {62, "Epochs", T::kU32}, {63, "GPS satellites", T::kU8},
    {64, "GLONASS satellites", T::kU8}, {68, "HDOP", T::kF32}, {69, "VDOP", T::kF32}, {90, "Sigma X", T::kF32},
    {91, "Sigma Y", T::kF32}, {92, "Sigma Z", T::kF32}, {93, "Rho XY", T::kF32}, {94, "Rho XZ", T::kF32},
    {95, "Rho YZ", T::kF32}, {96, "Solution source", T::kU8}, {100, "Adjustment", T::kU8},
    {104, "Residual north", T::kF64}, {105, "Residual east", T::kF64}, {106, "Residual up", T::kF64},
    {116, "Light red", T::kBool}};

// How the values the reports show are written as text; every other value
// row of these classes is written by its type.
struct ShownRow {
  int32_t id;
  HostShown shown;
};
constexpr HostShown kLen = HostShown::kLength, kAng = HostShown::kAngle, kTim = HostShown::kTime;
const ShownRow kGpsObservationShown[] = {
    {7, kTim}, {17, kLen}, {18, kLen}, {19, kLen}, {20, kLen}, {21, kLen}, {22, kLen}, {23, kLen},
    {24, kLen}, {25, kLen}, {26, kLen}, {27, kLen}, {46, HostShown::kGpsMethod},
    {60, HostShown::kGpsSolution}, {100, HostShown::kAdjustment}, {101, kLen}, {102, kLen}, {103, kLen},
    {104, kLen}, {105, kLen}, {106, kLen}, {107, kLen}, {108, kLen}, {109, kLen}};
const ShownRow kTsObservationShown[] = {
    {5, kLen}, {6, kAng}, {7, kAng}, {8, kLen}, {9, kAng}, {10, kAng}, {11, kLen}, {12, kLen}, {13, kTim},
    {14, kLen}, {40, kLen}, {41, kLen}, {42, kLen}, {73, HostShown::kTsKind}, {103, kAng}, {104, kLen},
    {105, kAng}, {106, kAng}, {107, kAng}, {108, kLen}};
const ShownRow kTsOccupationShown[] = {{3, kLen}};
const ShownRow kGpsOccupationShown[] = {{4, kLen},  {6, kTim},  {7, kTim},
                                         {9, kTim},  {10, kTim}, {15, HostShown::kOccupationMethod}};

template <size_t N>
void ShowSurveyValues(std::vector<HostPropRow>& rows, const ShownRow (&shown)[N]) {
  for (HostPropRow& r : rows) {
    if (r.kind != HostPropKind::kValue) continue;
    r.shown = HostShown::kPlain;
    for (const ShownRow& s : shown)
      if (s.id == r.id) r.shown = s.shown;
  }
}

// What every observation and occupation of the field data carries.
void AddFieldRows(std::vector<HostPropRow>& p) {
  p.push_back(Owner());
  p.push_back(Named(51, "Source", kByOwner, kSource));
}
}  // namespace

void AppendSurveyRows(std::vector<HostClassRow>& rows) {
  HostClassRow occupation{"GpsOccupation", "HostGpsOccupation", CLSID_HostGpsOccupation, {},
      {Val(1, "Name", T::kText), Named(2, "Point", kByOwner, kPoint).FollowedPoint(),
       Named(3, "Antenna", kByClass, &CLSID_HostAntenna), Val(4, "Antenna height", T::kF64),
       Val(5, "Slant", T::kU8), Val(6, "Start", T::kTimeNS), Val(7, "End", T::kTimeNS),
       Val(8, "Duration", T::kTimeNS), Val(9, "Occupation start", T::kTimeNS),
       Val(10, "Occupation end", T::kTimeNS), Val(15, "Kind", T::kU8), Val(16, "Comment", T::kText),
       Members(41, "Events", 41, &CLSID_HostGpsEvent), Members(48, "Codes", 48, &CLSID_HostPointCode),
       Val(53, "Receiver id", T::kText), Link(54, "Position", &CLSID_HostCoordRecord),
       CrossRef(55, "Base of", &CLSID_HostGpsObservation), CrossRef(56, "Rover of", &CLSID_HostGpsObservation),
       Val(77, "GPS minus UTC", T::kI32), Val(78, "Filter RMS", T::kF32),
       Val(79, "Recording interval", T::kU32), Val(81, "Offset azimuth", T::kF64),
       Val(82, "Offset along", T::kF64), Val(83, "Offset height", T::kF64), Val(84, "Offset across", T::kF64),
       Link(85, "Offset", &CLSID_HostPointChain), Val(90, "Sigma X", T::kF32), Val(91, "Sigma Y", T::kF32),
       Val(92, "Sigma Z", T::kF32), Val(93, "Rho XY", T::kF32), Val(94, "Rho XZ", T::kF32),
       Val(95, "Rho YZ", T::kF32), EnabledFlag(T::kU8),
       Val(101, "Disabled satellites", T::kU8).ZeroFilled(), Val(103, "Kinematic step", T::kU32),
       Gathered(61, "Visited epochs", &CLSID_HostKinematicEpoch, GatherVisitedEpochs)},
      kTraitGpsOccupation};
  AddFieldRows(occupation.props);
  ShowSurveyValues(occupation.props, kGpsOccupationShown);
  rows.push_back(occupation);
  rows.push_back({"Antenna", "HostAntenna", CLSID_HostAntenna, {},
                  {Val(1, "Name", T::kText), Val(3, "Radius", T::kF64), Val(4, "L1 up", T::kF64),
                   Val(5, "L2 up", T::kF64), Val(6, "Slant correction", T::kF64), Val(7, "Unused", T::kF64),
                   Val(8, "L1 east", T::kF64), Val(9, "L2 east", T::kF64), Val(10, "L1 north", T::kF64),
                   Val(11, "L2 north", T::kF64), Val(20, "GPS L1 pattern", T::kF32).Elements(19),
                   Val(21, "GPS L2 pattern", T::kF32).Elements(19),
                   Val(22, "GLONASS L1 pattern", T::kF32).Elements(19),
                   Val(23, "GLONASS L2 pattern", T::kF32).Elements(19)},
                  kTraitCollected});
  rows.push_back({"GpsEvent", "HostGpsEvent", CLSID_HostGpsEvent, {},
                  {Val(1, "Name", T::kText), Val(10, "Time", T::kTimeNS),
                   HeldBy(41, "Occupation")}});

  HostClassRow observation{"GpsObservation", "HostGpsObservation", CLSID_HostGpsObservation, {},
      {Val(1, "Name", T::kText), Named(3, "Start point", kByOwner, kPoint), Named(4, "End point", kByOwner, kPoint),
       Val(7, "Time", T::kTimeNS), Val(8, "Duration", T::kTimeNS), Val(16, "Comment", T::kText),
       Val(19, "dX", T::kF64), Val(20, "dY", T::kF64), Val(21, "dZ", T::kF64), Val(46, "Kind", T::kU8),
       CrossRef(55, "Base", &CLSID_HostGpsOccupation).EndPoint(3),
       CrossRef(56, "Rover", &CLSID_HostGpsOccupation).EndPoint(4), Val(60, "Solution", T::kU16), Val(62, "Epochs", T::kU32), Val(63, "GPS satellites", T::kU8),
       Val(64, "GLONASS satellites", T::kU8), Val(68, "HDOP", T::kF32), Val(69, "VDOP", T::kF32),
       Val(90, "Sigma X", T::kF32), Val(91, "Sigma Y", T::kF32), Val(92, "Sigma Z", T::kF32),
       Val(93, "Rho XY", T::kF32), Val(94, "Rho XZ", T::kF32), Val(95, "Rho YZ", T::kF32),
       Val(96, "Solution source", T::kU8), Val(98, "Message", T::kText), EnabledFlag(T::kU8),
       Val(100, "Adjustment", T::kU8), Val(104, "Residual north", T::kF64), Val(105, "Residual east", T::kF64),
       Val(106, "Residual up", T::kF64), Val(116, "Light red", T::kBool),
       Val(kPropResiduals, "Residuals", T::kText).Elements(0).Flags(kPropFlagAuxiliaryState),
       Derived(17, "Horizontal precision", T::kF64, DeriveGpsHorizontalPrecision),
       Derived(18, "Vertical precision", T::kF64, DeriveGpsVerticalPrecision),
       Derived(24, "Length", T::kF64, DeriveGpsLength), Derived(25, "dN", T::kF64, DeriveGpsNorth),
       Derived(26, "dE", T::kF64, DeriveGpsEast), Derived(27, "dU", T::kF64, DeriveGpsUp),
       Val(22, "Base antenna height", T::kF64), Val(23, "Rover antenna height", T::kF64),
       Val(67, "Ratio", T::kF32), Val(71, "RMS", T::kF32), Val(72, "Reference variance", T::kF32),
       Val(73, "Processing mode", T::kText), Val(81, "Base receiver", T::kText),
       Val(82, "Rover receiver", T::kText), Val(83, "Processor", T::kText),
       Val(101, "Standard residual north", T::kF64), Val(102, "Standard residual east", T::kF64),
       Val(103, "Standard residual up", T::kF64), Val(107, "Sigma residual north", T::kF64),
       Val(108, "Sigma residual east", T::kF64), Val(109, "Sigma residual up", T::kF64)},
      kTraitResidualStore | kTraitGpsVector};
  AddFieldRows(observation.props);
  ShowSurveyValues(observation.props, kGpsObservationShown);
  rows.push_back(observation);
  rows.push_back({"StaticVector", "HostStaticVector", CLSID_HostStaticVector, {"GpsObservation"}, {}});
  // A ray (auto-topo observation) keeps its per-point values in element 58
  // of its run's (57) arrays, and shares the run's base, rover and kind.
  // The run holds its rays and epoch objects as an owner holds its members:
  // nothing else keeps them alive, and a saved job keeps them with the run.
  HostClassRow ray{"AutoTopoObservation", "HostAutoTopoObservation", CLSID_HostAutoTopoObservation,
                   {"GpsObservation"},
                   {HeldBy(57, "Kinematic observation"),
                    Val(58, "Element", T::kU32), Val(46, "Kind", T::kU8).Forward(57),
                    Named(3, "Start point", kByOwner, kPoint).Fallback(DeriveRayStartPoint),
                    Named(4, "End point", kByOwner, kPoint).Fallback(DeriveRayEndPoint),
                    CrossRef(55, "Base", &CLSID_HostGpsOccupation).Forward(57).EndPoint(3),
                    CrossRef(56, "Rover", &CLSID_HostGpsOccupation).Forward(57).EndPoint(4)},
                   kTraitImageIndex};
  HostClassRow run{"KinematicObservation", "HostKinematicObservation", CLSID_HostKinematicObservation,
                   {"GpsObservation"},
                   {Members(57, "Rays", 57, &CLSID_HostAutoTopoObservation),
                    Members(61, "Epoch links", 61, &CLSID_HostKinematicEpoch)}};
  for (const PerPointRow& p : kPerPointRows) {
    ray.props.push_back(Val(p.id, p.name, p.type).Forward(57, 58));
    run.props.push_back(Val(p.id, p.name, p.type).SharedCount());
  }
  rows.push_back(ray);
  rows.push_back(run);
  rows.push_back({"KinematicEpoch", "HostKinematicEpoch", CLSID_HostKinematicEpoch, {},
                  {Link(2, "Point", kPoint), Val(3, "Element", T::kU32), HeldBy(61, "Observation")}});

  HostClassRow ts_occupation{"TsOccupation", "HostTsOccupation", CLSID_HostTsOccupation, {},
      {Named(2, "Station", kByOwner, kPoint), Val(3, "Instrument height", T::kF64),
       Val(10, "Instrument", T::kText), Val(16, "Comment", T::kText), Val(20, "Number", T::kU32),
       Members(23, "Observations", 23, &CLSID_HostTsObservation), MetreUnit(), EnabledFlag(T::kU8)}};
  AddFieldRows(ts_occupation.props);
  ShowSurveyValues(ts_occupation.props, kTsOccupationShown);
  rows.push_back(ts_occupation);
  HostClassRow ts_observation{"TsObservation", "HostTsObservation", CLSID_HostTsObservation, {},
      {Named(2, "Target", kByOwner, kPoint), Val(5, "Target height", T::kF64), Val(6, "Azimuth", T::kF64),
       Val(7, "Horizontal angle", T::kF64), Val(10, "Zenith angle", T::kF64), Val(11, "Slope distance", T::kF64),
       Val(13, "Time", T::kTime), Val(16, "Comment", T::kText), Val(20, "Number", T::kU32),
       Link(23, "Station", &CLSID_HostTsOccupation), MetreUnit(), Val(40, "Offset along", T::kF64),
       Val(41, "Offset across", T::kF64), Val(42, "Offset height", T::kF64), Val(65, "Repetition", T::kU8),
       Val(66, "Exclusions", T::kU8), Derived(67, "HA excluded", T::kU8, DeriveExcludedHA),
       Derived(68, "ZA excluded", T::kU8, DeriveExcludedZA), Derived(69, "SD excluded", T::kU8, DeriveExcludedSD), Val(73, "Type", T::kU8), Link(75, "Coordinates", &CLSID_HostCoordRecord),
       Members(80, "Images", 80, &CLSID_HostImage), EnabledFlag(T::kU8),
       Val(103, "Horizontal residual", T::kF64), Val(107, "Vertical residual", T::kF64),
       Val(116, "Light red", T::kBool), Derived(1, "Station name", T::kText, DeriveTsStationName),
       Derived(8, "Horizontal distance", T::kF64, DeriveTsHorizontalDistance),
       Derived(9, "Vertical angle", T::kF64, DeriveTsVerticalAngle),
       Derived(12, "Vertical distance", T::kF64, DeriveTsVerticalDistance), Val(14, "Prism constant", T::kF64),
       Val(48, "Code", T::kText), Val(101, "Face", T::kU8), Val(102, "Set", T::kU32),
       Val(104, "Distance residual", T::kF64), Val(105, "Sigma horizontal angle", T::kF64),
       Val(106, "Sigma zenith angle", T::kF64), Val(108, "Sigma distance", T::kF64)}};
  AddFieldRows(ts_observation.props);
  ShowSurveyValues(ts_observation.props, kTsObservationShown);
  rows.push_back(ts_observation);

  HostClassRow level_run{"LevelRun", "HostLevelRun", CLSID_HostLevelRun, {},
      {Val(1, "Name", T::kText), Val(13, "Time", T::kTime).Shown(kTim), Val(16, "Comment", T::kText),
       Members(23, "Observations", 23, &CLSID_HostLevelObservation), EnabledFlag(T::kBool)}};
  AddFieldRows(level_run.props);
  rows.push_back(level_run);
  HostClassRow level_obs{"LevelObservation", "HostLevelObservation", CLSID_HostLevelObservation, {},
      {Link(2, "Point", kPoint), Val(10, "Mid wire", T::kF64), Val(11, "Distance", T::kF64),
       Val(12, "Height offset", T::kF64), Val(13, "Time", T::kTime).Shown(kTim), Val(16, "Comment", T::kText),
       Link(23, "Run", &CLSID_HostLevelRun), MetreUnit(), Val(35, "Sigma", T::kF32),
       Val(63, "Reading kind", T::kU8), Val(102, "Elevation", T::kF64)}};
  AddFieldRows(level_obs.props);
  rows.push_back(level_obs);
  HostClassRow tape_line{"TapeRefLine", "HostTapeRefLine", CLSID_HostTapeRefLine, {},
      {Val(1, "Name", T::kText), Val(16, "Comment", T::kText),
       Members(23, "Observations", 23, &CLSID_HostTapeObservation), EnabledFlag(T::kU8)}};
  AddFieldRows(tape_line.props);
  rows.push_back(tape_line);
  HostClassRow tape_obs{"TapeObservation", "HostTapeObservation", CLSID_HostTapeObservation, {},
      {Link(2, "Point", kPoint), Val(13, "Time", T::kTime).Shown(kTim), Val(16, "Comment", T::kText),
       Link(23, "Reference line", &CLSID_HostTapeRefLine)}};
  AddFieldRows(tape_obs.props);
  rows.push_back(tape_obs);

  rows.push_back({"Image", "HostImage", CLSID_HostImage, {},
                  {Link(2, "Point", kPoint), Val(5, "Kind", T::kU8), Val(15, "File", T::kText),
                   Val(30, "Format", T::kU8), Owner(), Named(79, "Camera", kByClass, &CLSID_HostCamera),
                   Link(80, "Observation", &CLSID_HostTsObservation)},
                  kTraitPictureData});
  // No owner; the class collection keeps every camera, even two of one name.
  rows.push_back({"Camera", "HostCamera", CLSID_HostCamera, {},
                  {Val(1, "Name", T::kText), Val(30, "Focal length", T::kF64), Val(31, "PPX", T::kF64),
                   Val(32, "PPY", T::kF64), Val(33, "ResX", T::kF64), Val(34, "ResY", T::kF64),
                   Val(35, "K", T::kF64).Elements(0), Val(36, "P", T::kF64).Elements(0)},
                  kTraitCollected});
  rows.push_back({"InstrumentCamera", "HostInstrumentCamera", CLSID_HostInstrumentCamera, {"Camera"},
                  {Val(21, "Offset 1", T::kF64), Val(22, "Offset 2", T::kF64), Val(23, "Offset 3", T::kF64),
                   Val(24, "RZX", T::kF64), Val(25, "RYZ", T::kF64), Val(26, "RXY", T::kF64)}});
}
