// Umbrella header of the Kernwerk core services.
#pragma once

#include "CoreTools.h"
#include "Trace.h"
#include "OleDateTimeExt.h"
#include "DragDropObject.h"
