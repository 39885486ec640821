// The insert functions of the host's object libraries: each moves the
// objects of its kinds from an inserted job (J) into a project (P) and, where
// an imported-job record (R) is given, makes R the source (property 51) of
// what it moved. An object whose source is its file's record with the file's
// raw data (a GPS occupation and its RINEX file) keeps that record instead,
// and the record moves into P with it. The project's merge calls them in a
// fixed order.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"

HRESULT InsertPPGPS(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertRTKAndImportGPS(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertTSObs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertDLObs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertTapeObs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertCodesAndAttributes(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertScanSessions(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertSurfaces(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
HRESULT InsertRoadHALs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
HRESULT InsertRoadVALs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
HRESULT InsertRoadXSects(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
HRESULT InsertRoads(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
HRESULT InsertXSTemplates(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
HRESULT InsertLines(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertPoints(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, bool flag);
HRESULT InsertStakedPoints(IPropertyObject* target, IPropertyObject* job);
HRESULT InsertCoGoObjects(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
// A layer whose name the target has already is merged into that layer: its
// members move over and the incoming layer is destroyed.
HRESULT InsertLayers(IPropertyObject* target, IPropertyObject* job);
HRESULT InsertImages(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);
HRESULT InsertStereopairs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record);

// Runs once before the insert functions; a non-zero answer stops the merge.
// The host keeps its points as they are: it only checks its arguments.
HRESULT PrepareInsertPoints(IPropertyObject* target, IPropertyObject* job, uint32_t preparation, IUnknown* environment,
                            uint32_t flags);
// Turns a project's string objects (points strung in order) into lines
// after the project was read: one line per string, owned by the project,
// with the string's name, width, colour and layer and one vertex per point
// in the string's order; the string goes. A string that cannot be turned
// stays; the first failure is answered after every string was tried.
HRESULT ConvertStringsToLines(IPropertyObject* project);

