// The version block each module carries, read the way Windows and file-property tools read it.
#include <gtest/gtest.h>

#include <string>

#include "module_under_test.h"

namespace {

struct ExpectedVersion {
    const GaugeModuleFile* file;
    const char* product_name;
};

const ExpectedVersion Versions[] = {
    {&Vor1File, "M-9R VOR1 gauge"},
    {&RadaltFile, "M-9R radar altimeter gauge"},
};

class VersionBlock : public testing::TestWithParam<ExpectedVersion> {};

// Test names come from the gauge name with its first eight characters cut off. substr throws if
// the name is shorter than that, and what remains must be unique and hold only characters
// GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(BothModules, VersionBlock, testing::ValuesIn(Versions),
                         [](const auto& info) { return std::string(info.param.file->gauge_name).substr(8); });

// Widens byte by byte, which is right only for ASCII text such as the keys looked up below.
std::wstring Wide(const char* s) { return std::wstring(s, s + strlen(s)); }

TEST_P(VersionBlock, HoldsTheFixedFieldsAndStrings) {
    std::string path = ModulePath(GetParam().file->file);
    LoadedModule module{*GetParam().file};
    // The same resource is reached by two routes: the module handle gives the raw bytes, and the
    // file path feeds the version API.
    HRSRC found = FindResourceExA(module.handle(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(found, nullptr) << "version resource 1, language 0x409";

    DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
    // The high word is the major number and the low word the minor, so 0x00010000 is 1.0; the zero
    // LS half completes 1.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0x00010004u);
    EXPECT_EQ(fixed->dwFileType, 2u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one language and code page pair, so the module declares a single
    // translation and both reads below stay inside it. 0x0409 is US English and 0x04B0 is 1200,
    // Unicode; together they spell the string table's name, 040904b0.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04B0);

    struct Entry { const char* key; const char* value; };
    const Entry strings[] = {
        {"FileDescription", "Flight Simulator Gauge"},
        {"FileVersion", "1.0.0"},
        {"ProductName", GetParam().product_name},
        {"ProductVersion", "1.0.0"},
    };
    // The raw block as the module stores it, to see the order of the keys.
    const wchar_t* raw = static_cast<const wchar_t*>(LockResource(LoadResource(module.handle(), found)));
    // The length is passed explicitly because the block has zero characters between its strings,
    // and a null-terminated copy would stop at the first one.
    std::wstring stored(raw, SizeofResource(module.handle(), found) / sizeof(wchar_t));
    size_t previous = 0;
    for (const Entry& e : strings) {
        char* value = nullptr;
        std::string query = std::string("\\StringFileInfo\\040904b0\\") + e.key;
        ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << e.key;
        EXPECT_STREQ(value, e.value) << e.key;
        // The search starts from the beginning each time, so a key stored before its predecessor
        // is reported as out of order and not as missing.
        size_t at = stored.find(Wide(e.key));
        ASSERT_NE(at, std::wstring::npos) << e.key;
        EXPECT_GT(at, previous) << e.key << " out of order";
        previous = at;
    }
    EXPECT_NE(stored.find(L"040904b0"), std::wstring::npos);
}

}  // namespace
