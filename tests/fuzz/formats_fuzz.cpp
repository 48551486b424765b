// The readers of the files a user hands gaugehost besides modules, against arbitrary bytes:
// the first byte picks the format (its distance from '0', modulo Formats: the seeds start
// with a digit, '0' to '8'; an odd multiple of Formats more asks a picture to be flattened),
// the rest is the file. A HostError is the reader's answer to a bad file; any other exception, a
// crash, a leak or undefined behaviour is a fault of the reader. Built natively for 32-bit
// x86 with libFuzzer and the address and undefined-behaviour sanitizers
// (tests/fuzz/CMakeLists.txt), as the module readers' target is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/flight_csv.h"
#include "format/names_csv.h"
#include "format/panel_json.h"
#include "format/picture_file.h"
#include "format/png.h"
#include "format/scale_cases_csv.h"
#include "format/states_csv.h"
#include "format/trace_csv.h"
#include "read/module_image.h"
#include "read/symbols.h"
#include "read/text.h"

using namespace gaugehost;

namespace {

enum Format : uint8_t { PanelJson, Flight, States, TraceCompare, EditorPictureIn, Background, MapFile, NamesFile, ScaleCases, Formats };

void Panel(const std::string& text) {
    const PanelFile p = ParsePanel(text, "dir/panel.json");
    for (const PanelPlacement& placement : p.placements) (void)placement.module_path.size();
}

// Samples before, at, between and after the rows, as play does.
void FlightProfile(const std::string& text) {
    const Profile p = ParseProfile(text, "flight.csv");
    std::vector<double> values;
    for (double t : {p.start() - 1, p.start(), (p.start() + p.end()) / 2, p.end(), p.end() + 1}) {
        p.sample(t, values);
        (void)p.failed_at(t);
    }
    for (size_t i = 0; i < p.tokens.size(); ++i) (void)p.column_of_token(i);
    for (size_t i = 0; i < p.failures.size(); ++i) (void)p.column_of_failure(i);
}

// A run shaped as the stored trace's header says (its tokens, its needles), with as many
// updates as it has lines, so that the comparison goes past the header.
void TraceFile(const std::string& text) {
    Trace run;
    const size_t end = text.find('\n');
    const std::vector<std::string> header = CommaFields(text.substr(0, end));
    for (size_t c = 2; c < header.size(); ++c) {
        uint32_t token = 0;
        const size_t dot = header[c].find(".value");
        if (dot != std::string::npos) run.needles.push_back({header[c].substr(0, dot), "Gauge.needle", 84});
        else if (ParseToken(header[c], token)) run.tokens.push_back(token);
    }
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    for (size_t i = 0; i < lines && i < 64; ++i) {
        TraceRow r;
        r.time = double(i) / 18;
        r.variables.assign(run.tokens.size(), double(i));
        r.values.assign(run.needles.size(), 0.5 * double(i));
        r.angles.assign(run.needles.size(), 10.0 * double(i));
        run.rows.push_back(std::move(r));
    }
    (void)CompareTraceText(run, text, "stored.csv", 0.01);
}

// A picture the converter would spend long on for its size alone: its decoding is what is
// tried here, not the median cut's time on millions of pixels.
bool Small(const std::string& bytes) {
    int w = 0, h = 0;
    std::string why;
    return PictureSize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w, h, why) && int64_t(w) * h <= 256 * 256;
}

void PictureToBitmap(const std::string& bytes, bool flatten) {
    if (!bytes.empty() && bytes[0] != 'B' && !Small(bytes)) return;
    const EditorPicture p = PictureFromBytes(bytes, "needle.png", flatten);
    for (PaletteRules rules : {PaletteRules::Contract, PaletteRules::Ours}) {
        try {
            (void)GaugeBitmap(p, rules, "needle.png").file.size();
        } catch (const HostError&) {
        }
    }
}

void BackgroundPicture(const std::string& bytes) {
    Canvas canvas;
    std::string error;
    if (BackgroundFromBytes(bytes, canvas, error)) (void)canvas.pixels.size();
}

// A map file beside a module, as a crash report reads it: against the fixture module that
// comes with one (FUZZ_FIXTURE_DIR, given by tests/fuzz/CMakeLists.txt).
void Map(const std::string& text) {
    static const std::string bytes = ReadWholeFile(FUZZ_FIXTURE_DIR "/crash-mapped.gau").value_or("");
    static std::string error;
    static const std::optional<ModuleImage> image =
        ModuleImage::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
    if (!image) return;
    const ModuleSymbols symbols = SymbolsFromMap(text, *image);
    for (uint32_t rva : {0x1000u, 0x1010u, 0x2000u, 0x3000u}) {
        (void)symbols.routine_at(rva);
        (void)symbols.record_at(rva);
    }
}

// Looked up as every command looks a name up: over ours, each token and key it names.
void Names(const std::string& text) {
    NameBook book;
    book.add(ParseNames(text, "names.csv"));
    const NameList& given = *book.lists().front();
    for (const auto& v : given.variables) (void)book.variable_label(v.first);
    for (const auto& f : given.failures) (void)book.failure_label(f.first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const uint8_t pick = uint8_t(data[0] - '0');
    try {
        switch (pick % Formats) {
        case PanelJson: Panel(file); break;
        case Flight: FlightProfile(file); break;
        case States: (void)ParseStates(file, "states.csv"); break;
        case TraceCompare: TraceFile(file); break;
        case EditorPictureIn: PictureToBitmap(file, (pick / Formats) & 1); break;
        case Background: BackgroundPicture(file); break;
        case MapFile: Map(file); break;
        case NamesFile: Names(file); break;
        case ScaleCases: (void)ParseScaleCases(file, "cases.csv"); break;
        }
    } catch (const HostError&) {
    }
    return 0;
}
