#include "door/core/door_handlers.h"

DoorHandlers door_handlers = {nullptr, nullptr, nullptr, nullptr, nullptr};
