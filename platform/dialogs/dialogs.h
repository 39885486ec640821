// Everything the modules use of the dialog elements, in one include.
#pragma once

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/change_list_element.h"
#include "platform/dialogs/container_element.h"
#include "platform/dialogs/dialog_element.h"
#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/list_box_element.h"
#include "platform/dialogs/number_elements.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/dialogs/radio_group_element.h"
#include "platform/dialogs/window_element.h"
