/*
 * Draws one module or panel to a picture file: once loaded and started it is settled when the
 * update count is negative, else stepped that many frames, zero meaning a single draw.
 */
#include "command.h"
#include "given.h"

namespace gaugehost::tool {

int Render(const Args& a) {
    Need(a, 1, "one module or panel");
    if (a.output.empty()) throw UsageError("render wants -o OUT.png");
    const std::unique_ptr<Subject> s = Open(a);
    Load(*s, a);
    s->start();
    if (a.updates < 0) {
        s->settle();
    } else {
        for (int i = 0; i < a.updates; ++i) s->frame();
        if (a.updates == 0) s->draw();
    }
    WarnFrozen(*s);
    Save(s->picture(), a.output);
    s->stop();
    s->unload();
    return 0;
}

}  // namespace gaugehost::tool
