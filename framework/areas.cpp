#include "framework/areas.h"

tCtrlSelect CtrlSelect[3] = {};
