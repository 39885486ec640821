// How message users and messages show in the framework's dialogs and lists:
// captions, sections, property classes and the pictures of each class.
#pragma once

#include "platform/framework/map_factory.h"

HRESULT InitMsgUserDisplay(TMapPropertyObjectFactory* factory);
HRESULT InitMessageDisplay(TMapPropertyObjectFactory* factory);
