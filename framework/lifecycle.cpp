#include "lifecycle.h"

#include "panel_services.h"

// Every element service gets the root element, the Background, never the root list.
static ElementHeader* Root() { return ModuleRootList[0]; }

void GAUGE_CALL GaugeQuery() {
    // Found through the header at run time, as the host sees it.
    QueryElements(ModuleGauge.elements[0]);
}

void GAUGE_CALL GaugeInstall(uint32_t resource_handle) {
    ElementHeader* root = Root();
    InstallElements(root, resource_handle);
    // The mouse areas take the size of the Background as the host loaded it: the image
    // holds its pixel size right after its first 32-bit word.
    StaticImageElement* background = reinterpret_cast<StaticImageElement*>(root);
    PixelPoint* size = reinterpret_cast<PixelPoint*>(static_cast<char*>(background->image) + 4);
    InstallMouseAreas(ModuleMouseAreas, &ModuleGauge, size);
    RegisterMouseAreas(ModuleMouseAreas, &ModuleGauge);
}

void GAUGE_CALL GaugeInitialize() {
    // Variables first: value routines refresh them as soon as the tree is live.
    for (ModuleVariable* const* variable = ModuleVariables; *variable; ++variable)
        InitializeVariable(*variable);
    InitializeElements(Root());
}

void GAUGE_CALL GaugeUpdate() { UpdateElements(Root()); }

void GAUGE_CALL GaugeGenerate(uint32_t phase) { GenerateElements(Root(), phase); }

void GAUGE_CALL GaugeDraw() { DrawElements(Root()); }

void GAUGE_CALL GaugeKill() {
    // The reverse of GaugeInstall: the mouse areas go before the tree they were sized by.
    UnregisterMouseAreas(ModuleMouseAreas, &ModuleGauge);
    KillElements(Root());
}
