// Files, jobs, the project, coordinate configuration and the project
// options.
#include "platform/host/objects/host_behaviours.h"
#include "platform/host/objects/host_classes.h"

namespace {
using T = HostValueType;
// Finds a name only among members of the same owner, so the row using it needs an owner in 50, its
// own or from a base.
constexpr HostLookup kByOwner = HostLookup::kOwnerMembers;
// Finds a name in a class-wide collection. The classes looked up this way below (grid system,
// datum, metric unit, geoid) all carry kTraitCollected, which is what puts their new objects
// there; another class used here would need it too.
constexpr HostLookup kByClass = HostLookup::kClassCollection;
}  // namespace

// Push order matters: a base must already be in the table when a row names it, so FileObject
// precedes Job, and CoordSystem precedes GroundSystem, which precedes GridToGround. The braces
// fill HostClassRow in field order, and trailing fields left out keep their defaults (no traits,
// no aggregate, key 1).
void AppendJobAndCoordinateRows(std::vector<HostClassRow>& rows) {
  // A file object owns what is read into it and is owned in turn by the
  // project a whole file is inserted into.
  rows.push_back({"FileObject", "HostFileObject", CLSID_HostFileObject, {},
                  {Val(1, "Name", T::kText), Val(4, "Path", T::kText), Val(7, "Size", T::kU64),
                   Val(15, "Imported", T::kU8), Owner(), Val(55, "Source id", T::kGuid),
                   Link(60, "Target")}});
  // A job (and the project over it) is owned by nothing: its 50 is the view
  // of its members.
  rows.push_back({"Job", "HostJob", CLSID_HostJob, {"FileObject"},
                  {Members(50, "Members", 50), Val(3, "Kind", T::kText),
                   Derived(13, "Job name", T::kText, DeriveFileTitle),
                   Val(20, "Coordinate modes", T::kU32).Flags(0x84),
                   Link(25, "Localization", &CLSID_HostLocalization).Flags(0x1218),
                   Named(28, "Coordinate system", kByClass, &CLSID_HostGridSystem, &CLSID_HostDatum),
                   Named(29, "Datum", kByClass, &CLSID_HostDatum),
                   Link(30, "Grid to ground", &CLSID_HostGridToGround).Flags(0x1218),
                   Named(31, "Linear units", kByClass, &CLSID_HostMetricUnit),
                   Val(32, "Angular units", T::kU32),
                   Named(33, "Geoid", kByClass, &CLSID_HostGeoid),
                   Val(39, "Coordinate mode", T::kU32),
                   // Only layers: a point or code named "0" must not pass for the default layer.
                   Members(51, "Layers", 50, &CLSID_HostLayer).ReadOnly(),
                   Link(52, "Current layer", &CLSID_HostLayer)}});
  // The host's stand-in of the project data class until the project module
  // serves its own: the project's values over an aggregated job.
  rows.push_back({"Project", "HostProject", CLSID_HostProject, {},
                  {Val(9, "Date", T::kTime), Val(12, "Surveyor", T::kText), Val(16, "Comment", T::kText),
                   HeldSet(48, "Disabled").Flags(0x5200), Val(61, "ServerType", T::kU32).Initial("0"),
                   Val(84, "NeedUpdate", T::kU16).Initial("0").Flags(0x40)},
                  kTraitSourceHandleMap | kTraitObjectHandleMap, "Job"});
  // The name is computed by DeriveProjectPath at reading and cannot be written; nothing is stored
  // under 1.
  rows.push_back({"JobOptions", "HostJobOptions", CLSID_HostJobOptions, {},
                  {Derived(1, "Name", T::kText, DeriveProjectPath), Link(60, "Project")}});
  // A raw-data file's record keeps the file's text and those of the
  // navigation files that came with it (names and texts in step): the job
  // holds its raw data and never reads the imported paths again.
  rows.push_back({"SourceRecord", "HostSourceRecord", CLSID_HostSourceRecord, {},
                  {Val(1, "Name", T::kText), Val(2, "Observation text", T::kText),
                   Val(3, "Navigation names", T::kText).Elements(0),
                   Val(4, "Navigation texts", T::kText).Elements(0), Owner()}});
  // The system may be a grid system or a bare datum, as in the job's 28, so its text is looked up
  // in both collections. The record has no owner property; a located object reaches it through its
  // own 27.
  rows.push_back({"LocationRecord", "HostLocationRecord", CLSID_HostLocationRecord, {},
                  {Named(27, "System", kByClass, &CLSID_HostGridSystem, &CLSID_HostDatum),
                   Named(31, "Units", kByClass, &CLSID_HostMetricUnit), Val(71, "Kind", T::kU32),
                   Val(14, "Flags", T::kU32)}});
  // Here 27 is a plain link to the record, while the record's 27 names the system itself. Code
  // that wants the system therefore follows 27 twice.
  rows.push_back({"LocatedObject", "HostLocatedObject", CLSID_HostLocatedObject, {},
                  {Val(1, "Name", T::kText), Link(27, "Location", &CLSID_HostLocationRecord), Owner()}});

  // Shared base of the coordinate classes below. It has no owner and no traits: the derived rows
  // add an owner where the object belongs to something, or the collection and library traits where
  // it is found by name.
  rows.push_back({"CoordSystem", "HostCoordSystem", CLSID_HostCoordSystem, {},
                  {Val(1, "Name", T::kText), Val(17, "In use", T::kBool), Val(30, "Handling", T::kU32)}});
  // Link 8 gives no class, so the base system may be an object of any class.
  rows.push_back({"GroundSystem", "HostGroundSystem", CLSID_HostGroundSystem, {"CoordSystem"},
                  {Link(8, "Base system"), Owner()}});
  // Ids 1, 8, 17, 30 and 50 come from the two base rows, which is why the numbers here skip them;
  // a new property must avoid them as well. The origin point is looked up by name among the
  // members of this object's owner.
  rows.push_back({"GridToGround", "HostGridToGround", CLSID_HostGridToGround, {"GroundSystem"},
                  {Named(2, "Origin point", kByOwner, &CLSID_HostPoint), Val(3, "Parameter form", T::kBool),
                   Val(4, "Parameter 4", T::kF64), Val(5, "Parameter 5", T::kF64), Val(6, "Parameter 6", T::kF64),
                   Val(7, "Parameter 7", T::kF64), Val(9, "Parameter 9", T::kF64), Val(11, "Parameter 11", T::kF64),
                   Val(12, "Parameter 12", T::kF64), Val(13, "Parameter 13", T::kF64),
                   Val(14, "Parameters text", T::kText), Val(18, "Parameter 18", T::kF64),
                   Val(20, "Parameter 20", T::kF64)}});
  // Ids have meaning only within a class: 8 is a byte here but a link in GroundSystem. The datum
  // is a plain link, not a named one, so unlike the job's 29 it is not read or written as text.
  // kTraitCoordSystem is left out because kTraitGridSystem already answers IGeoCoordSystem.
  rows.push_back({"GridSystem", "HostGridSystem", CLSID_HostGridSystem, {"CoordSystem"},
                  {Val(8, "Datum only", T::kU8), Link(29, "Datum", &CLSID_HostDatum),
                   Val(40, "Central meridian", T::kF64), Val(41, "Scale factor", T::kF64),
                   Val(42, "False easting", T::kF64), Val(43, "False northing", T::kF64),
                   Val(44, "Latitude of origin", T::kF64)},
                  kTraitCollected | kTraitLibrary | kTraitGridSystem});
  // Adds no properties to CoordSystem's; what sets a datum apart is its class id and traits. Being
  // collected lets the job's 28 and 29 find it by name.
  rows.push_back({"Datum", "HostDatum", CLSID_HostDatum, {"CoordSystem"}, {},
                  kTraitCollected | kTraitCoordSystem | kTraitLibrary});
  // Owned and neither collected nor a library class, so it is reached through a link such as the
  // job's 25, not by name.
  rows.push_back({"Localization", "HostLocalization", CLSID_HostLocalization, {"CoordSystem"},
                  {Val(14, "May be copied", T::kBool), Owner()}});
  // Ties a grid point to a local point. Both names are searched among the members of the pair's
  // own owner, so the owner has to be in place before either is written as text.
  rows.push_back({"LocalizationPair", "HostLocalizationPair", CLSID_HostLocalizationPair, {},
                  {Named(3, "Grid point", kByOwner, &CLSID_HostPoint), Named(4, "Local point", kByOwner, &CLSID_HostPoint),
                   Val(5, "Value", T::kF64), Owner()}});
  // The stand-in geoid is one constant separation (metres above the
  // ellipsoid) over the whole job.
  rows.push_back({"Geoid", "HostGeoid", CLSID_HostGeoid, {}, {Val(1, "Name", T::kText), Val(2, "Separation", T::kF64)},
                  kTraitCollected | kTraitLibrary});
  // A new unit starts at 1, that is, as the metre itself, so a factor is present before one is
  // set; an international foot would hold 0.3048.
  rows.push_back({"MetricUnit", "HostMetricUnit", CLSID_HostMetricUnit, {},
                  {Val(1, "Name", T::kText), Val(2, "Metres per unit", T::kF64).Initial("1")},
                  kTraitCollected | kTraitMetricUnit | kTraitLibrary});

  // Ids 31 and 32 are the same as the job's linear and angular units, with the same types, so both
  // can be read alike.
  rows.push_back({"UnitOptions", "HostUnitOptions", CLSID_HostUnitOptions, {},
                  {Named(31, "Linear unit", kByClass, &CLSID_HostMetricUnit), Val(32, "Angular unit", T::kU32)},
                  kTraitUnitOptions});
  // Starting values are given as text and held as 32-bit numbers: a new object has 3 decimals in
  // 40 and 42, 5 in 43 and 4 in 44.
  rows.push_back({"PrecisionOptions", "HostPrecisionOptions", CLSID_HostPrecisionOptions, {},
                  {Val(40, "Distance decimals", T::kU32).Initial("3"), Val(42, "Decimals", T::kU32).Initial("3"),
                   Val(43, "DMS decimals", T::kU32).Initial("5"), Val(44, "Angle decimals", T::kU32).Initial("4")}});
  // No initial value is given here, unlike the precision rows above, so a reader has to allow for
  // a new object on which 35 was never set.
  rows.push_back({"FormatOptions", "HostFormatOptions", CLSID_HostFormatOptions, {},
                  {Val(35, "Vertical angle format", T::kU32)}});
  // Reuses the job's ids 39 and 31 with the same types.
  rows.push_back({"GeneralOptions", "HostGeneralOptions", CLSID_HostGeneralOptions, {},
                  {Val(39, "Coordinate kind", T::kU32), Named(31, "Linear unit", kByClass, &CLSID_HostMetricUnit)}});
  rows.push_back({"TimeDisplayOptions", "HostTimeDisplayOptions", CLSID_HostTimeDisplayOptions, {},
                  {Val(10, "Time display", T::kU32)}});
  // Property 1 is a number here, not a name as in many other rows, so code that reads 1 as a title
  // must not be pointed at this class. None of the thirteen values has an initial one.
  rows.push_back({"Tolerances", "HostTolerances", CLSID_HostTolerances, {},
                  {Val(1, "SD", T::kF64), Val(2, "VA", T::kF64), Val(3, "Az/HA", T::kF64),
                   Val(4, "RTK horizontal", T::kF64), Val(5, "RTK vertical", T::kF64),
                   Val(6, "Static horizontal", T::kF64), Val(7, "Static vertical", T::kF64),
                   Val(8, "Kinematic horizontal", T::kF64), Val(9, "Kinematic vertical", T::kF64),
                   Val(36, "Staking horizontal", T::kF64), Val(37, "Staking vertical", T::kF64),
                   Val(38, "Control staking horizontal", T::kF64), Val(39, "Control staking vertical", T::kF64)}});
  // Ids 12, 19 and 20 match the map view's in number and type, so one routine can read these
  // switches from either view; keep the two rows in step.
  rows.push_back({"CadView", "HostCadView", CLSID_HostCadView, {},
                  {Val(12, "Show name", T::kU8), Val(19, "Show code", T::kU8), Val(20, "Show height", T::kU8)}});
  // Holds the CAD view's three switches and three more of its own. The rows are separate and share
  // no base, so a switch added to one does not appear in the other.
  rows.push_back({"MapView", "HostMapView", CLSID_HostMapView, {},
                  {Val(12, "Show name", T::kU8), Val(19, "Show code", T::kU8), Val(20, "Show height", T::kU8),
                   Val(22, "Option 22", T::kU8), Val(29, "Option 29", T::kU8), Val(30, "Option 30", T::kU8)}});
  // The output file is text under 4, the id a file object uses for its path.
  rows.push_back({"RawExportOptions", "HostRawExportOptions", CLSID_HostRawExportOptions, {},
                  {Val(4, "Output file", T::kText), Val(45, "Option 45", T::kU8), Val(46, "Code only", T::kU8)}});
}
