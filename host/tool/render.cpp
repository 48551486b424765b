/*
 * Loads one gauge or panel, runs it until it settles or for a given number of updates, and saves
 * its picture.
 */
#include "command.h"


namespace gaugehost::tool {

namespace {

int RenderPanel(const Args& a) {
    PanelHost panel(ReadPanel(a.positional[0]));
    LoadPanel(panel, a);
    panel.start();
    if (a.updates < 0) {
        panel.settle();
    } else {
        for (int i = 0; i < a.updates; ++i) panel.frame();
        // With no updates asked for, no frame has run, so the picture is drawn explicitly.
        if (a.updates == 0) panel.draw();
    }
    Save(panel.picture(), a.output);
    panel.stop();
    panel.unload();
    return 0;
}

}  // namespace

int Render(const Args& a) {
    Need(a, 1, "one module or panel");
    if (a.output.empty()) throw UsageError("render wants -o OUT.png");
    if (IsPanel(a)) return RenderPanel(a);
    GaugeHost host;
    Prepare(host, a);
    Load(host, a);
    host.start();
    if (a.updates < 0) {
        host.settle();
    } else {
        for (int i = 0; i < a.updates; ++i) host.frame();
        if (a.updates == 0) host.draw();
    }
    // Checked after the run and before the gauge is stopped.
    WarnFrozen(host);
    Save(host.picture(), a.output);
    host.stop();
    host.unload();
    return 0;
}

}  // namespace gaugehost::tool
