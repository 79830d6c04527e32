// Umbrella header of the Kernwerk core services.
#pragma once
#include "XMLDocument.h"
#include "RegFile.h"
