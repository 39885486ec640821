// Drag and drop between windows of this process. Nothing moves a mouse: a
// drag started with DoDragDrop takes the next scripted answer of the kind
// "DragDrop", which names where the user lets go:
//
//   "<control id> <x> <y>"        over the window of that control id that
//                                 has a drop target, at that point of its
//                                 client area
//   "<control id> <x> <y> ctrl"   the same with Ctrl held
//   "Cancel"                      the drag is given up (also: no answer)
//
// The target then gets DragEnter, DragOver and Drop (or DragLeave when it
// refuses), as the system's drag loop would give them. A target may answer
// an effect the source did not offer (a list that links what it is given);
// the source only learns the effects it offered.
#pragma once

#include "platform/com/data_object.h"
#include "platform/ui/ui_types.h"

using DROPEFFECT = DWORD;
constexpr DROPEFFECT DROPEFFECT_NONE = 0;
constexpr DROPEFFECT DROPEFFECT_COPY = 1;
constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
constexpr DROPEFFECT DROPEFFECT_LINK = 4;

// Key state bits of a drag (the left button is the shell's MK_LBUTTON).
constexpr DWORD MK_SHIFT = 0x0004;
constexpr DWORD MK_CONTROL = 0x0008;

// A point in screen coordinates.
struct POINTL {
  int32_t x = 0;
  int32_t y = 0;
};

struct IDropTarget : IUnknown {
  virtual HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) = 0;
};
KV_DEFINE_IID(IDropTarget, "00000122-0000-0000-C000-000000000046");

constexpr HRESULT DRAGDROP_E_NOTREGISTERED = MakeHResult(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = MakeHResult(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = MakeHResult(0x80040102u);
// What DoDragDrop answers: the data was dropped, or the drag ended without
// a drop (the same numbers as the system's DRAGDROP_S_DROP and _CANCEL).
constexpr HRESULT kDragEndedWithDrop = MakeHResult(0x00040100u);
constexpr HRESULT kDragCancelled = MakeHResult(0x00040101u);

// The window's drop target, held (add-referenced) until revoked. A window
// takes one target; E_INVALIDARG for a null target.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);

// Runs a drag of `data` with the effects `allowed`; `effect` receives what
// the target did (DROPEFFECT_NONE unless it accepted a drop). The drop
// source is only kept for the shape of the call: no one is pressing keys
// that it would be asked about. Answers kDragEndedWithDrop or
// kDragCancelled, E_INVALIDARG for a null data object or effect.
HRESULT DoDragDrop(IDataObject* data, IUnknown* source, DWORD allowed, DWORD* effect);
