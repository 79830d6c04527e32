// Umbrella header of the Kernwerk core services.
#pragma once
#include "CoreTools.h"
#include "DragDropObject.h"
#include "OleDateTimeExt.h"
#include "RegFile.h"
#include "Trace.h"
#include "XMLDocument.h"
