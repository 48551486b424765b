// The seven routines of a gauge's life, shared by both modules, and what each gauge must
// define for them. Each routine hands a static record of the gauge to one panel service and
// computes nothing.
#pragma once

#include "gauge_records.h"

// Defined once by each gauge, in its own folder.
extern GaugeHeader ModuleGauge;                 // the header that Linkage names
extern ElementHeader* ModuleRootList[];         // the Background, then null
extern MouseArea* const ModuleMouseAreas;       // the gauge's mouse-area list
extern ModuleVariable* const ModuleVariables[]; // the gauge's own variables, null-ended

void GAUGE_CALL GaugeQuery();
void GAUGE_CALL GaugeInstall(uint32_t resource_handle);
void GAUGE_CALL GaugeInitialize();
void GAUGE_CALL GaugeUpdate();
void GAUGE_CALL GaugeGenerate(uint32_t phase);
void GAUGE_CALL GaugeDraw();
void GAUGE_CALL GaugeKill();
