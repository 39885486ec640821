#include "platform/dialogs/window_element.h"

CWindowDialogElem::CWindowDialogElem(HWND window, YString name, CSize min_size, CSize normal_size,
                                     HINSTANCE instance)
    : CWindowDialogElem(window, std::move(name), min_size, normal_size, 0, instance) {}

CWindowDialogElem::CWindowDialogElem(HWND window, YString name, CSize min_size, CSize normal_size, int32_t id,
                                     HINSTANCE instance)
    : CDialogElement(std::move(name), id, 0, instance), window_(window) {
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
