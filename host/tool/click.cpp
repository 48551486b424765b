/*
 * Clicks one pixel of a gauge or panel and prints what the click reached. Click checks the
 * coordinates before it opens anything, then loads and starts the subject, clicks it once, and
 * stops and unloads it after printing. The answer narrows step by step: outside the picture, on a
 * panel's bare background, on a gauge without mouse areas, or on an area, whose record PrintArea
 * writes out.
 */
#include "command.h"
#include "given.h"

#include <cmath>
#include <cstdio>

namespace gaugehost::tool {

namespace {

std::string Pixel(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// `at` names the pixel clicked.
void PrintArea(const std::string& at, const ClickResult& r) {
    const MouseArea& m = r.record;
    // Index 0 stands for the whole gauge, so only higher indexes print their box. The joined
    // string is a temporary that lives until printf returns, which keeps its c_str() valid.
    std::printf("%s: %s[%d], %s\n", at.c_str(), MouseAreasPath, r.area,
                r.area == 0 ? "the whole gauge" : ("sub-area " + std::to_string(m.box.x) + ", " + std::to_string(m.box.y) + ", " +
                                                    std::to_string(m.box.width) + " by " + std::to_string(m.box.height)).c_str());
    std::printf("  cursor   %s\n", m.cursor == -1 ? "none (-1)" : std::to_string(m.cursor).c_str());
    std::printf("  help     %s\n", m.help_id ? Hex(m.help_id).c_str() : "none");
    std::printf("  mouse    %s\n", Hex(m.mouse_flags).c_str());
    // An event id can be set and still not go out, so the line names the id that is withheld.
    const std::string unsent = m.event_id ? "none: mouse_flags is 0, so " + Hex(m.event_id) + " is never sent" : "none";
    std::printf("  event    %s\n", r.sends_event ? Hex(m.event_id).c_str() : unsent.c_str());
}

}  // namespace

int Click(const Args& a) {
    Need(a, 3, "a module or panel, X and Y");
    double fx = 0, fy = 0;
    // NaN fails the comparison with its own floor and infinity fails the 1e6 limit, so the casts
    // to int below stay in range. 12.5 is refused, as its floor is 12; -3 passes.
    if (!ParseNumber(a.positional[1], fx) || !ParseNumber(a.positional[2], fy) || fx != std::floor(fx) || fy != std::floor(fy) ||
        std::fabs(fx) > 1e6 || std::fabs(fy) > 1e6)
        throw UsageError("click wants whole pixels X and Y, not '" + a.positional[1] + "' '" + a.positional[2] + "'");
    const int x = int(fx), y = int(fy);
    const std::unique_ptr<Subject> s = Open(a);
    Load(*s, a);
    s->start();
    const SubjectClick c = s->click(x, y);
    const PanelFile* panel = s->panel();
    const GaugeHost& first = *s->gauges().front().host;
    // A panel pixel, or a frame pixel of the gauge; at the gauge's own size a frame pixel is a
    // gauge pixel, otherwise say which it reaches.
    std::string at = panel ? "panel " + Pixel(x, y) : Pixel(x, y);
    if (!panel && !(first.scale() == Scale(1))) at += " at scale " + ScaleText(first.scale()) + ", gauge pixel " + Pixel(c.pixel.x, c.pixel.y);
    if (!c.inside) {
        std::printf("%s lies outside the %d by %d %s: nothing\n", at.c_str(), panel ? panel->width : first.width(),
                    panel ? panel->height : first.height(), panel ? "panel" : "gauge");
    } else if (c.gauge < 0) {
        std::printf("%s reaches no placement: the panel's background\n", at.c_str());
    } else {
        const SubjectGauge g = s->gauges()[c.gauge];
        if (const PanelPlacement* p = g.placement) {
            std::printf("%s: %s '%s' (%s, gauge \"%s\", %d by %d at %d, %d), gauge pixel (%d, %d)\n", at.c_str(), p->field.c_str(),
                        p->id.c_str(), p->module.c_str(), g.host->gauge().gauge_name.c_str(), g.place.width, g.place.height, g.place.x,
                        g.place.y, c.pixel.x, c.pixel.y);
            // The line above has given the panel pixel, so what follows speaks of the gauge's own.
            at = Pixel(c.pixel.x, c.pixel.y);
        }
        if (!c.result.live || c.result.area < 0)
            std::printf("%s: no mouse areas are registered\n", at.c_str());
        else
            PrintArea(at, c.result);
    }
    s->stop();
    s->unload();
    // A click that reaches nothing is still an answer, so it also returns 0.
    return 0;
}

}  // namespace gaugehost::tool
