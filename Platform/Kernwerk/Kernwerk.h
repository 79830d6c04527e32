// Umbrella header of the Kernwerk core services.
#pragma once
