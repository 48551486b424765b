// The host's panel services: one row per service, {slot, name, the host's function}, in
// services.cpp. The host builds its services tables from the rows (GaugeHost's own, each slot
// an entry of the service gate, service_gate.h), the services record their calls by slot,
// and messages and the checker name a slot from the same rows. The slots, and how many a
// table holds, are the framework's own (framework/service_slots.h), as the modules count them.
#pragma once

#include "framework/panel_services.h"

namespace gaugehost {

// The name of the service in `slot` ("QueryElements"), or null for a slot the host does not
// serve.
const char* ServiceName(int slot);

}  // namespace gaugehost
