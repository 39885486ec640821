#include "platform/dialogs/window_element.h"

CWindowDialogElem::CWindowDialogElem(HWND window, YString name, CSize min_size, CSize normal_size,
                                     HINSTANCE instance)
    : CDialogElement(std::move(name), 0, 0, instance), window_(window) {
  SetMinSize(min_size);
  SetNormalSize(normal_size);
}

HWND CWindowDialogElem::GetWindow(bool only_existing) const {
  if (only_existing && (window_ == nullptr || !IsWindow(window_))) return nullptr;
  return window_;
}

bool CWindowDialogElem::CreateElem(HWND) { return true; }

bool CWindowDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CWindowDialogElem" || CDialogElement::IsClassOf(class_name);
}
