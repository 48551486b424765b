#include "command.h"

#include <cmath>
#include <cstdio>

namespace gaugehost::tool {

namespace {

std::string Pixel(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// `at` names the pixel clicked.
void PrintArea(const std::string& at, const ClickResult& r) {
    const MouseArea& m = r.record;
    std::printf("%s: %s[%d], %s\n", at.c_str(), MouseAreasPath, r.area,
                r.area == 0 ? "the whole gauge" : ("sub-area " + std::to_string(m.box.x) + ", " + std::to_string(m.box.y) + ", " +
                                                    std::to_string(m.box.width) + " by " + std::to_string(m.box.height)).c_str());
    std::printf("  cursor   %s\n", m.cursor == -1 ? "none (-1)" : std::to_string(m.cursor).c_str());
    std::printf("  help     %s\n", m.help_id ? Hex(m.help_id).c_str() : "none");
    std::printf("  mouse    %s\n", Hex(m.mouse_flags).c_str());
    const std::string unsent = m.event_id ? "none: mouse_flags is 0, so " + Hex(m.event_id) + " is never sent" : "none";
    std::printf("  event    %s\n", r.sends_event ? Hex(m.event_id).c_str() : unsent.c_str());
}

void ClickPanel(const Args& a, int x, int y) {
    PanelHost panel(ReadPanel(a.positional[0]));
    LoadPanel(panel, a);
    panel.start();
    const PanelFile& f = panel.file();
    const PanelClick c = panel.click(x, y);
    if (x < 0 || y < 0 || x >= f.width || y >= f.height) {
        std::printf("panel (%d, %d) lies outside the %d by %d panel: nothing\n", x, y, f.width, f.height);
    } else if (c.placement < 0) {
        std::printf("panel (%d, %d) reaches no placement: the panel's background\n", x, y);
    } else {
        const PlacedGaugeState& p = panel.placements()[c.placement];
        std::printf("panel (%d, %d): %s '%s' (%s, gauge \"%s\", %d by %d at %d, %d), gauge pixel (%d, %d)\n", x, y,
                    p.placement->field.c_str(), p.placement->id.c_str(), p.placement->module.c_str(),
                    p.host->gauge().gauge_name.c_str(), p.place.width, p.place.height, p.place.x, p.place.y, c.x, c.y);
        if (!c.result.live || c.result.area < 0)
            std::printf("(%d, %d): no mouse areas are registered\n", c.x, c.y);
        else
            PrintArea(Pixel(c.x, c.y), c.result);
    }
    panel.stop();
    panel.unload();
}

}  // namespace

int Click(const Args& a) {
    Need(a, 3, "a module or panel, X and Y");
    double x = 0, y = 0;
    if (!ParseNumber(a.positional[1], x) || !ParseNumber(a.positional[2], y) || x != std::floor(x) || y != std::floor(y) ||
        std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
        throw UsageError("click wants whole pixels X and Y, not '" + a.positional[1] + "' '" + a.positional[2] + "'");
    if (IsPanel(a)) {
        ClickPanel(a, int(x), int(y));
        return 0;
    }
    GaugeHost host;
    Prepare(host, a);
    Load(host, a);
    host.start();
    // At the gauge's own size a pixel of the frame is a gauge pixel; otherwise say which it reaches.
    const Scale k = host.scale();
    const PixelPoint g = GaugePixel(k, int(x), int(y));
    std::string at = Pixel(int(x), int(y));
    if (!(k == Scale(1))) at += " at scale " + ScaleText(k) + ", gauge pixel " + Pixel(g.x, g.y);
    const ClickResult r = host.click_frame(int(x), int(y));
    if (!r.inside) {
        std::printf("%s lies outside the %d by %d gauge: nothing\n", at.c_str(), host.width(), host.height());
    } else if (!r.live || r.area < 0) {
        std::printf("%s: no mouse areas are registered\n", at.c_str());
    } else {
        PrintArea(at, r);
    }
    host.stop();
    host.unload();
    return 0;
}

}  // namespace gaugehost::tool
