// Writing the module's records, and watching them: every write of the host goes through
// write(), so that after each routine of the module, a record that differs from what the
// host last left in it shows a write of the module's own.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "run/gauge_host.h"
#include "read/text.h"
#include "run/checked_call.h"

namespace gaugehost {

// Both checks come before the copy, so a refused write throws HostError with no byte changed.
// After the copy, the expected bytes of each watched record it touches are updated too, or
// compare_watched would blame the module for the host's own write.
void GaugeHost::write(uint32_t address, const void* data, uint32_t size) {
    uint8_t* p = image_->mutable_at(address, size);
    if (!p || !image_->writable(address, size)) throw HostError("the host was to write " + Hex(address, 8) + ", which is not writable data of the module");
    std::memcpy(p, data, size);
    for (Watched& w : watched_) {
        // The overlap of the write and the record: 8 bytes written at 0x1004 against a 6-byte
        // record at 0x1000 give lo 0x1004 and hi 0x1006, so expected[4] and [5] take p[0] and
        // p[1]. Without overlap lo is not below hi and nothing is copied.
        const uint32_t lo = std::max(address, w.address), hi = std::min(address + size, w.address + w.size);
        for (uint32_t a = lo; a < hi; ++a) w.expected[a - w.address] = p[a - address];
    }
}

void GaugeHost::watch(uint32_t address, uint32_t size, RecordKind kind, const std::string& path) {
    const uint8_t* p = image_->at(address, size);
    // A range the image does not hold is left unwatched, without an error.
    if (!p) return;
    watched_.push_back({address, size, kind, path, std::vector<uint8_t>(p, p + size)});
}

// To be called after each routine, before the next one runs, since a difference is put down to the
// routine named here. Only the first differing byte of a record is named, even if several fields
// changed.
void GaugeHost::compare_watched(const std::string& routine) {
    for (Watched& w : watched_) {
        const uint8_t* p = image_->at(w.address, w.size);
        if (!p || std::memcmp(p, w.expected.data(), w.size) == 0) continue;
        uint32_t offset = 0;
        while (p[offset] == w.expected[offset]) ++offset;
        std::string what = "the module wrote " + w.path + "." + FieldAt(w.kind, offset) + " in " + routine;
        // A routine that writes the same field on every call is listed once.
        if (std::find(writes_.begin(), writes_.end(), what) == writes_.end()) writes_.push_back(std::move(what));
        // The module's bytes become the expected ones, so the next routine is not blamed for this
        // change.
        std::memcpy(w.expected.data(), p, w.size);
    }
}

// The module's own records, and the driven gauge's, as they stand once it is loaded.
void GaugeHost::watch_loaded_records() {
    watched_.clear();
    watch(model_.import_table, sizeof(ImportTable), RecordKind::ImportEntry, "ImportTable");
    watch(model_.linkage, sizeof(ModuleLinkage), RecordKind::Linkage, "Linkage");
    watch(gauge().header_address, sizeof(GaugeHeader), RecordKind::Header, gauge().path);
    for (const ElementInfo& e : gauge().elements) {
        watch(e.address, e.needle ? sizeof(NeedleElement) : sizeof(StaticImageElement),
              e.needle ? RecordKind::Needle : RecordKind::StaticImage, e.path);
        if (!e.scale.empty())
            for (size_t i = 0; i < e.scale.size(); ++i)
                watch(Address(e.record.scale) + uint32_t(i * sizeof(ScalePoint)), sizeof(ScalePoint), RecordKind::ScalePoint,
                      e.path + "->scale[" + std::to_string(i) + "]");
        for (size_t i = 0; i < e.failures.size(); ++i)
            watch(e.failures_address + uint32_t(i * sizeof(FailureEntry)), sizeof(FailureEntry), RecordKind::Failure,
                  e.path + "->failures[" + std::to_string(i) + "]");
    }
}

void GaugeHost::write_value(uint32_t variable, uint32_t token) {
    VariableValue old;
    std::memcpy(&old, image_->at(variable + offsetof(ModuleVariable, value), sizeof old), sizeof old);
    write_field(variable + offsetof(ModuleVariable, previous_value), old);
    uint8_t now[sizeof(VariableValue)] = {};
    const double v = get(token);
    if (token == FlagWordToken) {
        uint32_t word = 0;
        // Clamped before the cast, which is undefined for a double out of range: 5.9 gives 5,
        // while -1 and NaN give 0.
        if (v >= 4294967295.0)
            word = 0xFFFFFFFFu;
        else if (v > 0)
            word = uint32_t(v);
        std::memcpy(now, &word, sizeof word);
    } else {
        std::memcpy(now, &v, sizeof v);
    }
    write(variable + offsetof(ModuleVariable, value), now, sizeof now);
}

// The first write_value also moves what the module had in value to previous_value.
void GaugeHost::bind_variable(uint32_t address, uint32_t token) {
    const decltype(ModuleVariable::binding) bound = {1, 0};
    write_field(address + offsetof(ModuleVariable, binding), bound);
    write_value(address, token);
}

}  // namespace gaugehost
