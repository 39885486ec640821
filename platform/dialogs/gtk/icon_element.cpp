/*
 * Stores the icon's id and flag and answers class queries for its own name, then for its base's.
 */
#include "platform/dialogs/gtk/icon_element.h"

CIconDialogElem::CIconDialogElem(YString name, uint32_t icon_id, bool flag, HINSTANCE instance, int32_t id)
    : CDialogElement(std::move(name), id, 0, instance), icon_id_(icon_id), flag_(flag) {}

bool CIconDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CIconDialogElem" || CDialogElement::IsClassOf(class_name);
}
