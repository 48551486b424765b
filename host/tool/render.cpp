#include "command.h"


namespace gaugehost::tool {

int Render(const Args& a) {
    Need(a, 1, "one module");
    if (a.output.empty()) throw UsageError("render wants -o OUT.png");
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
    WarnFrozen(host);
    Save(host.picture(), a.output);
    host.stop();
    host.unload();
    return 0;
}

}  // namespace gaugehost::tool
