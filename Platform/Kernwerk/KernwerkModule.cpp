// Keeps the library non-empty while its services are added file by file.
#include "Kernwerk.h"
