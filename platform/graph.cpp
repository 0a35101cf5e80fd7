#include "platform/graph.h"

#include "machine/machine.h"

void CloseGraph() { machine::current().charge(machine::cost::kCall); }
