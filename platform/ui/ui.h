// Everything the modules use of the user-interface thread, in one include.
#pragma once

#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/screen.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/window.h"
