/*
 * Sorts a path into panel file, folder or module, collects what a subject's gauges read and can
 * fail, and drives a single GaugeHost behind the Subject interface. The collecting functions go
 * through gauges(), so one gauge and a whole panel are treated alike. GaugeSubject owns its host
 * and fixes gauge and size at construction, so both are set before load().
 */
#include "subject.h"

#include <windows.h>


namespace gaugehost {

Given WhatIsGiven(const std::string& path) {
    if (IsPanelPath(path)) return Given::Panel;
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test
    // a missing path would count as a folder.
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? Given::Folder : Given::Module;
}

const char* GivenName(Given given) {
    switch (given) {
    case Given::Module: return "a module";
    case Given::Folder: return "a folder";
    case Given::Panel: return "a panel file";
    }
    return "";
}

std::string SubjectGauge::where() const { return placement ? placement->field + " '" + placement->id + "' " : ""; }

std::string SubjectGauge::prefix() const { return placement ? placement->id + "." : ""; }

std::set<uint32_t> ReadTokens(const Subject& subject) {
    std::set<uint32_t> tokens;
    // A token that several gauges read is kept once.
    for (const SubjectGauge& g : subject.gauges()) tokens.merge(g.host->read_tokens());
    return tokens;
}

std::set<uint32_t> ListedFailures(const Subject& subject) {
    std::set<uint32_t> keys;
    for (const SubjectGauge& g : subject.gauges())
        for (const ElementInfo& e : g.host->gauge().elements)
            for (const FailureEntry& f : e.failures) keys.insert(f.failure_key);
    return keys;
}

GaugeSubject::GaugeSubject(std::string path, const std::string& gauge, const GaugeSize& size)
    : path_(std::move(path)), host_(std::make_unique<GaugeHost>()) {
    host_->choose_gauge(gauge);
    host_->set_size(size);
}

void GaugeSubject::update() {
    host_->update();
    host_->generate(0);
}

std::vector<SubjectGauge> GaugeSubject::gauges() const {
    const Scale k = host_->scale();
    return {{host_.get(), nullptr, {0, 0, FrameSide(host_->width(), k.x), FrameSide(host_->height(), k.y)}}};
}

SubjectClick GaugeSubject::click(int x, int y) const {
    SubjectClick c;
    c.pixel = GaugePixel(host_->scale(), x, y);
    c.result = host_->click(c.pixel.x, c.pixel.y);
    c.inside = c.result.inside;
    // Index 0, because gauges() here returns a single entry.
    c.gauge = c.inside ? 0 : -1;
    return c;
}

}  // namespace gaugehost
