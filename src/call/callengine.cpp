// Placeholder; the call engine lands with its own work.
#include "callengine.h"
