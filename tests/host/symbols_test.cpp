// The builder's own names: a crash told by the routine it happened in and a finding by its
// record's name, where the module keeps a symbol table or has a map file beside it; nothing
// added where it has neither, and no name taken from a routine other than the one at fault.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "read/module_image.h"
#include "read/symbols.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

struct Told {
    const char* name;
    std::string args;
    DWORD status;
    std::string says;      // in what the tool prints
    std::string not_says;  // and never this
};

class NamedFault : public testing::TestWithParam<Told> {};

TEST_P(NamedFault, IsToldByTheBuildersOwnNameWhereTheModuleKeepsOne) {
    const Told& c = GetParam();
    const ToolRun r = Gaugehost(c.args);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.says)) << r.out << r.err;
    if (!c.not_says.empty()) {
        EXPECT_EQ(std::string::npos, (r.out + r.err).find(c.not_says)) << r.out << r.err;
    }
}

std::string Render(const std::string& f) { return "render \"" + Fixture(f) + "\" -o \"" + Fixture("named.png") + "\""; }
std::string Check(const std::string& f, const char* more = "") { return "check \"" + Fixture(f) + "\" " + more; }

INSTANTIATE_TEST_SUITE_P(, NamedFault, testing::Values(
    // The value routine is a static function: the symbol table names it, a GNU ld map cannot,
    // and the routine before it in the map must not take its place.
    Told{"CrashWithSymbolTable", Render("crash-symbols.gau"), 3, "crash-symbols.gau+0x1000 (NeedleAValue)) in Linkage", ""},
    Told{"CrashWithGnuMapOfGlobalsOnly", Render("crash-mapped.gau"), 3, "crash-mapped.gau+0x1000) in Linkage", "+0x1000 ("},
    Told{"CrashWithoutSymbols", Render("crash.gau"), 3, "crash.gau+0x1000) in Linkage", "+0x1000 ("},
    Told{"CheckTellsTheCrashByName", Check("crash-symbols.gau"), 1, "+0x1000 (NeedleAValue))", ""},
    Told{"FindingNamesItsRecord", Check("unsorted-scale-symbols.gau", "--checks scales"), 1,
         "->scale[2].scale_value (NeedleBScale) is 20", ""},
    Told{"FindingNamesItsRecordInJson", Check("unsorted-scale-symbols.gau", "--checks scales --json"), 1,
         "\"name\": \"NeedleBScale\"", ""},
    Told{"FindingWithoutSymbolsAsBefore", Check("unsorted-scale.gau", "--checks scales"), 1,
         "->scale[2].scale_value is 20", "NeedleBScale"},
    // The commands that draw stop at a broken record and warn of a frozen needle by name too.
    Told{"BrokenRecordNamedWhereRenderStops", Render("unsorted-scale-symbols.gau"), 1,
         "broken record: Linkage.gauges[0]->elements[0]->children[0]->children[0]->scale[2].scale_value (NeedleBScale) is 20", ""},
    Told{"InfoNamesRecordsAndValueRoutines", "info \"" + Fixture("good-symbols.gau") + "\"", 0,
         "    Linkage.gauges[0]->elements[0]->children[0] (NeedleA)", ""},
    Told{"InfoNamesTheValueRoutine", "info \"" + Fixture("good-symbols.gau") + "\"", 0, " (NeedleAValue), reference", ""},
    Told{"FrozenNeedleNamedInTheWarning", Render("good-symbols.gau") + " --fail 7", 0,
         "warning: Linkage.gauges[0]->elements[0]->children[0] (NeedleA) is frozen by failure 7", ""}),
    [](const testing::TestParamInfo<Told>& i) { return std::string(i.param.name); });

struct Mangled {
    const char* raw;
    const char* shown;
};

class SymbolName : public testing::TestWithParam<Mangled> {};

TEST_P(SymbolName, IsShownShort) { EXPECT_EQ(GetParam().shown, ShortSymbolName(GetParam().raw)); }

INSTANTIATE_TEST_SUITE_P(, SymbolName, testing::Values(
    Mangled{"__ZN12_GLOBAL__N_111NeedleAngleEPK14ModuleVariable@4", "NeedleAngle"},
    Mangled{"__ZL12NeedleAValuePK14ModuleVariable@4", "NeedleAValue"},
    Mangled{"__ZN12_GLOBAL__N_16NeedleE", "Needle"},
    Mangled{"__ZN14GaugeLifecycleIL_ZN12_GLOBAL__N_15PartsEEE6UpdateEv@0", "GaugeLifecycle<...>::Update"},
    Mangled{"__ZN5panel7ServiceEv", "panel::Service"},
    Mangled{"?NeedleAngle@?A0x2343D12E@@YGNPBUModuleVariable@@@Z", "NeedleAngle"},
    Mangled{"?DialGauge@@3UGaugeHeader@@A", "DialGauge"},
    Mangled{"?Update@?$GaugeLifecycle@$1?Parts@?A0x1@@3UGaugeParts@@B@@SGXXZ", "GaugeLifecycle<...>::Update"},
    Mangled{"_DllMain@12", "DllMain"},
    Mangled{"_Linkage", "Linkage"},
    Mangled{"__Z", "__Z"}));

// A map file as each linker writes it, around one routine of the fixture's code section.
TEST(MapFile, EachLinkersFormatNamesRoutinesAndRecords) {
    std::string error;
    const auto image = ModuleImage::FromFile(Fixture("crash.gau"), error);
    ASSERT_TRUE(image) << error;
    uint32_t code = 0;
    for (const Section& s : image->sections())
        if (s.executable()) code = s.rva;
    ASSERT_NE(0u, code);
    char va[32], data_va[32], end_va[32];
    std::snprintf(va, sizeof va, "%016X", image->image_base() + code + 0x40);
    std::snprintf(data_va, sizeof data_va, "%016X", image->image_base() + 0x2000);
    const std::string lld = std::string(" Preferred load address is 0000000010000000\n\n") +
                            " 0001:00000040       ?NeedleAngle@?A0x2343D12E@@YGNPBUModuleVariable@@@Z " + va + " f   dial.cpp.obj\n" +
                            " 0002:00000474       ?Needle@?A0x2343D12E@@3UNeedleElement@@A " + data_va + "     dial.cpp.obj\n";
    const ModuleSymbols from_lld = SymbolsFromMap(lld, *image);
    EXPECT_EQ("NeedleAngle+0x15", from_lld.routine_at(code + 0x55));
    EXPECT_EQ("NeedleAngle", from_lld.routine_at(code + 0x40));
    EXPECT_EQ("", from_lld.routine_at(code + 0x3F));
    EXPECT_EQ("Needle", from_lld.record_at(0x2000));
    EXPECT_EQ("", from_lld.record_at(0x2004));

    // GNU ld: a name counts only within its object file's part of the section.
    std::snprintf(va, sizeof va, "0x%08x", image->image_base() + code);
    std::snprintf(end_va, sizeof end_va, "0x%08x", image->image_base() + code + 0x100);
    std::snprintf(data_va, sizeof data_va, "0x%08x", image->image_base() + code + 0x10);
    const std::string gnu = std::string(" .text          ") + va + "      0x100 dial.cpp.obj\n" +
                            "                " + data_va + "                _Shown@4\n" +
                            " .text          " + end_va + "       0x30 module_linkage.cpp.obj\n";
    const ModuleSymbols from_gnu = SymbolsFromMap(gnu, *image);
    EXPECT_EQ("Shown+0x5", from_gnu.routine_at(code + 0x15));
    EXPECT_EQ("Shown+0xEF", from_gnu.routine_at(code + 0xFF));
    EXPECT_EQ("", from_gnu.routine_at(code + 0x105));  // another object file's code
    EXPECT_EQ("", from_gnu.routine_at(code + 0x5));
}

}  // namespace
