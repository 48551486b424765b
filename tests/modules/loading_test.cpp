// What a host sees when it loads a module: the entry routine, the two exports, the PE shape
// that lets the module load anywhere, and the linkage records before binding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module_under_test.h"

namespace {

// Checks the two built gauge modules as the Windows loader maps them, before a service table is
// bound. The fixture loads one module per test and treats its handle as the image base; nt() steps
// from there to the PE headers, and directory() and section_of() read through nt(). The tests
// compare those headers and the two exported records with fixed values, and expect_writable()
// turns an address into a check on its section's flags. No test here calls bind() or a gauge
// routine, so the records still hold their load-time contents.
class ModuleLoading : public testing::TestWithParam<const GaugeModuleFile*> {
protected:
    LoadedModule module{*GetParam()};

    const uint8_t* base() const { return reinterpret_cast<const uint8_t*>(module.handle()); }
    const IMAGE_NT_HEADERS32* nt() const {
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base());
        // The module handle is the address of the DOS header, and e_lfanew is the byte offset from
        // there to the NT headers. Everything else in the fixture is reached through this step.
        return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base() + dos->e_lfanew);
    }
    const IMAGE_DATA_DIRECTORY& directory(int index) const {
        return nt()->OptionalHeader.DataDirectory[index];
    }
    // The section holding an address of the loaded image, or null.
    const IMAGE_SECTION_HEADER* section_of(const void* address) const {
        // The subtraction is unsigned, so an address below the base, null included, wraps to a
        // large value and matches no section.
        uintptr_t rva = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base());
        const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt());
        for (int i = 0; i < nt()->FileHeader.NumberOfSections; ++i, ++s)
            if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->Misc.VirtualSize) return s;
        return nullptr;
    }
    void expect_writable(const void* record, const char* what) const {
        const IMAGE_SECTION_HEADER* s = section_of(record);
        // A fatal assertion in a helper returns from the helper only: it keeps the null section
        // from being read below, while the calling test carries on.
        ASSERT_NE(s, nullptr) << what << " lies outside the module's sections";
        EXPECT_TRUE(s->Characteristics & IMAGE_SCN_MEM_WRITE)
            << what << " lies in read-only section " << std::string(reinterpret_cast<const char*>(s->Name), 8).c_str();
    }
};

// The first 8 characters, "QEL_M9R.", are cut off, so "QEL_M9R.vor1" gives the suffix "vor1".
// GoogleTest does not accept a dot in a parameter name.
INSTANTIATE_TEST_SUITE_P(BothModules, ModuleLoading, testing::Values(&Vor1File, &RadaltFile),
                         [](const auto& info) { return std::string(info.param->gauge_name).substr(8); });

TEST_P(ModuleLoading, EntryRoutineSucceedsForEveryReason) {
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    // Zero would mean the module has no entry routine, and the call below would then jump to the
    // DOS header.
    ASSERT_NE(nt()->OptionalHeader.AddressOfEntryPoint, 0u);
    auto entry = reinterpret_cast<Entry>(const_cast<uint8_t*>(base()) + nt()->OptionalHeader.AddressOfEntryPoint);
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(entry(module.handle(), reason, nullptr), 1) << "reason " << reason;
}

TEST_P(ModuleLoading, ExportsExactlyTheTwoRecordsByNameAndOrdinal) {
    // Two failed lookups would also compare equal as null, so the null checks that follow are what
    // prove the exports exist.
    EXPECT_EQ(GetProcAddress(module.handle(), "ImportTable"), GetProcAddress(module.handle(), MAKEINTRESOURCEA(1)));
    EXPECT_EQ(GetProcAddress(module.handle(), "Linkage"), GetProcAddress(module.handle(), MAKEINTRESOURCEA(2)));
    ASSERT_NE(module.import_table(), nullptr);
    ASSERT_NE(module.linkage(), nullptr);

    const IMAGE_DATA_DIRECTORY& dir = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base() + dir.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(base() + exports->Name), GetParam()->file);
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_EQ(exports->NumberOfFunctions, 2u);
    // Fatal because names[0] and names[1] are read next.
    ASSERT_EQ(exports->NumberOfNames, 2u);
    // The table holds RVAs, each needing the base added. PE export names are stored in ascending
    // order for lookup, so "ImportTable" comes before "Linkage".
    auto names = reinterpret_cast<const DWORD*>(base() + exports->AddressOfNames);
    EXPECT_STREQ(reinterpret_cast<const char*>(base() + names[0]), "ImportTable");
    EXPECT_STREQ(reinterpret_cast<const char*>(base() + names[1]), "Linkage");
    // Data, not routines: both lie outside the code.
    for (const void* record : {static_cast<const void*>(module.import_table()), static_cast<const void*>(module.linkage())})
        EXPECT_FALSE(section_of(record)->Characteristics & IMAGE_SCN_MEM_EXECUTE);
}

TEST_P(ModuleLoading, ImportsNothing) {
    EXPECT_EQ(nt()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt()->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    for (int index : {IMAGE_DIRECTORY_ENTRY_IMPORT, IMAGE_DIRECTORY_ENTRY_IAT, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT,
                      IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, IMAGE_DIRECTORY_ENTRY_TLS}) {
        // A directory that is absent has both its address and its size zero.
        EXPECT_EQ(directory(index).VirtualAddress, 0u) << "data directory " << index;
        EXPECT_EQ(directory(index).Size, 0u) << "data directory " << index;
    }
    EXPECT_EQ(nt()->FileHeader.TimeDateStamp, 0u);
}

TEST_P(ModuleLoading, ImportTableIsUnboundAtLoad) {
    ImportEntry* table = module.import_table();
    EXPECT_EQ(table[0].import_id, 0x0Fu);
    EXPECT_EQ(table[0].import_pointer, nullptr);
    // An entry with id 0 and a null pointer follows the single real one.
    EXPECT_EQ(table[1].import_id, 0u);
    EXPECT_EQ(table[1].import_pointer, nullptr);
    // bind() stores the service table's address in table[0], which would fault in a read-only
    // section.
    expect_writable(table, "ImportTable");
}

TEST_P(ModuleLoading, LinkageNamesOneGauge) {
    ModuleLinkage* linkage = module.linkage();
    EXPECT_EQ(linkage->module_id, 0x13u);
    ASSERT_NE(linkage->module_start, nullptr);
    ASSERT_NE(linkage->module_stop, nullptr);
    // No service table is bound yet, so these two routines must be able to run without one.
    linkage->module_start();  // both do nothing and return
    linkage->module_stop();
    EXPECT_EQ(linkage->module_flags, 0u);
    EXPECT_EQ(linkage->module_priority, 0u);
    EXPECT_EQ(linkage->module_version, 0u);
    ASSERT_NE(linkage->gauges[0], nullptr);
    // The null second entry means that gauges[0], which LoadedModule::gauge() returns, is the only
    // gauge listed.
    EXPECT_EQ(linkage->gauges[1], nullptr);
    EXPECT_STREQ(linkage->gauges[0]->gauge_name, GetParam()->gauge_name);
    expect_writable(linkage, "Linkage");
    expect_writable(linkage->gauges[0], "GaugeHeader");
}

TEST_P(ModuleLoading, EveryRecordTheHostWritesIsWritable) {
    GaugeHeader* gauge = module.gauge();
    expect_writable(gauge->elements, "root list");
    // element() returns null one step past the last element, which ends the loop: a chain of four
    // is visited at depths 0 to 3.
    for (int depth = 0; ElementHeader* e = module.element(depth); ++depth) {
        std::string what = "element " + std::to_string(depth);
        expect_writable(e, what.c_str());
        if (e->children) expect_writable(e->children, (what + " children").c_str());
        if (e->failures) expect_writable(e->failures, (what + " failures").c_str());
        if (e->kind == NeedleKind) {
            // Only a needle record has the scale field, so the kind must be tested before this
            // cast.
            auto needle = reinterpret_cast<NeedleElement*>(e);
            if (needle->scale) expect_writable(needle->scale, (what + " scale").c_str());
        }
    }
}

}  // namespace
