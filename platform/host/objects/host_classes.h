// Class ids of the host's own object classes. Module code creates these
// classes, tests objects against them and asks for their collections by
// these ids; the coordinate-system and unit classes keep the ids fixed for
// them in platform/geo.
#pragma once

#include "platform/com/com.h"
#include "platform/geo/geo_classes.h"

#define KV_HOST_CLASS(name, last) inline constexpr CLSID CLSID_Host##name = MakeGuid("4b0c7e20-5a31-4c8d-b6e2-0000000000" last)

// Files, jobs and the project.
KV_HOST_CLASS(FileObject, "01");
KV_HOST_CLASS(Job, "02");
KV_HOST_CLASS(Project, "03");
KV_HOST_CLASS(JobOptions, "04");
KV_HOST_CLASS(SourceRecord, "05");
KV_HOST_CLASS(LocatedObject, "06");
KV_HOST_CLASS(LocationRecord, "07");

// Coordinate configuration.
KV_HOST_CLASS(CoordSystem, "10");
inline constexpr CLSID CLSID_HostGroundSystem = CLSID_GroundCoordSystem;
inline constexpr CLSID CLSID_HostLocalization = CLSID_LocalizationSystem;
inline constexpr CLSID CLSID_HostGridSystem = CLSID_GridCoordSystem;
inline constexpr CLSID CLSID_HostDatum = CLSID_DatumSystem;
inline constexpr CLSID CLSID_HostMetricUnit = CLSID_MetricUnit;
KV_HOST_CLASS(GridToGround, "11");
KV_HOST_CLASS(LocalizationPair, "12");
KV_HOST_CLASS(Geoid, "13");

// Project options.
KV_HOST_CLASS(UnitOptions, "20");
KV_HOST_CLASS(PrecisionOptions, "21");
KV_HOST_CLASS(FormatOptions, "22");
KV_HOST_CLASS(GeneralOptions, "23");
KV_HOST_CLASS(TimeDisplayOptions, "24");
KV_HOST_CLASS(Tolerances, "25");
// The CAD and map view classes: their display options, and the class ids
// under which the host offers the views themselves (platform/host/views).
KV_HOST_CLASS(CadView, "26");
KV_HOST_CLASS(MapView, "27");
KV_HOST_CLASS(RawExportOptions, "28");
// The occupation view: a view class only (no options of its own).
KV_HOST_CLASS(OccupationView, "29");

// Points, coordinates, codes and layers.
KV_HOST_CLASS(Point, "30");
KV_HOST_CLASS(CoordRecord, "31");
KV_HOST_CLASS(DesignLink, "32");
KV_HOST_CLASS(StakedRecord, "33");
KV_HOST_CLASS(PointChain, "34");
KV_HOST_CLASS(PointCode, "35");
KV_HOST_CLASS(Code, "36");
KV_HOST_CLASS(CodeAttribute, "37");
KV_HOST_CLASS(TextAttr, "38");
KV_HOST_CLASS(MenuAttr, "39");
KV_HOST_CLASS(NumberAttr, "3a");
KV_HOST_CLASS(DateAttr, "3b");
KV_HOST_CLASS(Layer, "3c");
// The layer class of older job files, read as a layer today.
KV_HOST_CLASS(LayerV1, "3d");

// GNSS.
KV_HOST_CLASS(GpsOccupation, "40");
KV_HOST_CLASS(Antenna, "41");
KV_HOST_CLASS(GpsEvent, "42");
KV_HOST_CLASS(GpsObservation, "43");
KV_HOST_CLASS(StaticVector, "44");
KV_HOST_CLASS(AutoTopoObservation, "45");
KV_HOST_CLASS(KinematicObservation, "46");
KV_HOST_CLASS(KinematicEpoch, "47");

// Total station, level and tape.
KV_HOST_CLASS(TsOccupation, "50");
KV_HOST_CLASS(TsObservation, "51");
KV_HOST_CLASS(LevelRun, "52");
KV_HOST_CLASS(LevelObservation, "53");
KV_HOST_CLASS(TapeRefLine, "54");
KV_HOST_CLASS(TapeObservation, "55");

// Imaging.
KV_HOST_CLASS(Image, "60");
KV_HOST_CLASS(Camera, "61");
KV_HOST_CLASS(InstrumentCamera, "62");

// Drawing objects.
KV_HOST_CLASS(Line, "70");
KV_HOST_CLASS(LineVertex, "71");
KV_HOST_CLASS(Road, "72");
KV_HOST_CLASS(RoadElement, "73");
KV_HOST_CLASS(Surface, "74");
KV_HOST_CLASS(ContourHolder, "75");
KV_HOST_CLASS(ContourLine, "76");
// A string of points; turned into a line once a job file is read.
KV_HOST_CLASS(PointString, "77");

// Classes that other code names only by id.
KV_HOST_CLASS(ScanSession, "80");
KV_HOST_CLASS(Stereopair, "81");
KV_HOST_CLASS(Inverse, "82");
KV_HOST_CLASS(InversePointToLine, "83");
KV_HOST_CLASS(Intersection, "84");
KV_HOST_CLASS(PointInDirection, "85");
KV_HOST_CLASS(CompareSurfaces, "86");
KV_HOST_CLASS(RoadHal, "87");
KV_HOST_CLASS(RoadVal, "88");
KV_HOST_CLASS(RoadCrossSection, "89");
KV_HOST_CLASS(RoadTemplate, "8a");

#undef KV_HOST_CLASS
