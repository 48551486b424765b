// The host's panel services: one row per service, {slot, name, the host's function}, in
// services.cpp. The host builds its services tables from the rows, the services record their
// calls by slot, and messages and the checker name a slot from the same rows. The slots are
// the framework's own (framework/panel_services.h), as the modules call them.
#pragma once

#include <vector>

#include "framework/panel_services.h"

namespace gaugehost {

class GaugeHost;

// The slots of a services table: those PanelServiceSlot names, and traps in the rest.
constexpr int ServiceSlots = 64;

// The name of the service in `slot` ("QueryElements"), or null for a slot the host does not
// serve.
const char* ServiceName(int slot);

// The one host whose services the module calls (one gauge per process); the services do
// nothing while none is.
void ServeHost(GaugeHost* host);
void StopServing(GaugeHost* host);  // when it is `host`

// The host's services table `table` (0 or 1: two equal tables, whose entries tell which one
// a call came through), ServiceSlots entries: the services in their slots, in every other a
// trap that ends the process naming the slot, each reached through the service gate
// (service_gate.h).
std::vector<void*> ServicesTable(int table);

}  // namespace gaugehost
