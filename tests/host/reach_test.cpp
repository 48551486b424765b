// What a module reaches past the panel's services: the table of watched functions against the
// system's own declarations, and the reach fixtures (tests/fixtures/reach), each making one
// call in its on_install, named by check from the file and from the life, and by render and
// play on stderr.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <direct.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <urlmon.h>
#include <wchar.h>
#include <wininet.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "read/reach_table.h"
#include "fixture_file.h"
#include "run_tool.h"

namespace {

using gaugehost::CallingConvention;
using gaugehost::ReachFunction;

// The bytes of arguments a declaration takes on the stack, each rounded up to 32 bits.
template <class F>
struct StackBytes;
template <class R, class... A>
struct StackBytes<R(A...)> {
    static constexpr uint32_t value = (0u + ... + uint32_t((sizeof(A) + 3) / 4 * 4));
};
template <class R, class... A>
struct StackBytes<R __stdcall(A...)> {
    static constexpr uint32_t value = (0u + ... + uint32_t((sizeof(A) + 3) / 4 * 4));
};
template <class R, class... A>
struct StackBytes<R(A..., ...)> {
    static constexpr uint32_t value = (0u + ... + uint32_t((sizeof(A) + 3) / 4 * 4));
};

#define DECLARED(f) {#f, StackBytes<decltype(f)>::value}

// A thunk that removes a word too few or too many leaves the module's stack pointer off: each
// row's arguments must be what the system declares (the C runtime's: at least its fixed ones).
TEST(ReachTable, ArgumentsAreTheSystemsDeclarations) {
    const std::map<std::string, uint32_t> declared = {
        DECLARED(CreateFileA), DECLARED(CreateFileW), DECLARED(DeleteFileA), DECLARED(DeleteFileW), DECLARED(MoveFileA),
        DECLARED(MoveFileW), DECLARED(MoveFileExA), DECLARED(MoveFileExW), DECLARED(CopyFileA), DECLARED(CopyFileW),
        DECLARED(CreateDirectoryA), DECLARED(CreateDirectoryW), DECLARED(RemoveDirectoryA), DECLARED(RemoveDirectoryW),
        DECLARED(FindFirstFileA), DECLARED(FindFirstFileW), DECLARED(FindFirstFileExA), DECLARED(FindFirstFileExW),
        DECLARED(GetFileAttributesA), DECLARED(GetFileAttributesW), DECLARED(GetFileAttributesExA), DECLARED(GetFileAttributesExW),
        DECLARED(SetFileAttributesA), DECLARED(SetFileAttributesW), DECLARED(WritePrivateProfileStringA),
        DECLARED(WritePrivateProfileStringW), DECLARED(OpenFile), DECLARED(_lopen), DECLARED(_lcreat),
        DECLARED(fopen), DECLARED(_wfopen), DECLARED(freopen), DECLARED(_wfreopen), DECLARED(_open), DECLARED(_wopen),
        DECLARED(remove), DECLARED(_wremove), DECLARED(rename), DECLARED(_wrename), DECLARED(_unlink), DECLARED(_wunlink),
        DECLARED(_mkdir), DECLARED(_wmkdir),
        DECLARED(connect), DECLARED(sendto), DECLARED(gethostbyname), DECLARED(WSAConnect), DECLARED(getaddrinfo),
        DECLARED(GetAddrInfoW), DECLARED(InternetOpenUrlA), DECLARED(InternetOpenUrlW), DECLARED(InternetConnectA),
        DECLARED(InternetConnectW), DECLARED(URLDownloadToFileA), DECLARED(URLDownloadToFileW),
        // winhttp.h cannot stand beside wininet.h: WinHttpConnect(HINTERNET, LPCWSTR, INTERNET_PORT, DWORD).
        {"WinHttpConnect", 16},
        DECLARED(CreateProcessA), DECLARED(CreateProcessW), DECLARED(WinExec), DECLARED(OpenProcess), DECLARED(ShellExecuteA),
        DECLARED(ShellExecuteW), DECLARED(ShellExecuteExA), DECLARED(ShellExecuteExW), DECLARED(system), DECLARED(_wsystem),
        DECLARED(_popen), DECLARED(_wpopen),
        DECLARED(RegOpenKeyA), DECLARED(RegOpenKeyW), DECLARED(RegOpenKeyExA), DECLARED(RegOpenKeyExW), DECLARED(RegCreateKeyA),
        DECLARED(RegCreateKeyW), DECLARED(RegCreateKeyExA), DECLARED(RegCreateKeyExW), DECLARED(RegSetValueExA),
        DECLARED(RegSetValueExW), DECLARED(RegQueryValueExA), DECLARED(RegQueryValueExW), DECLARED(RegGetValueA),
        DECLARED(RegGetValueW), DECLARED(RegDeleteKeyA), DECLARED(RegDeleteKeyW), DECLARED(RegDeleteValueA),
        DECLARED(RegDeleteValueW),
        DECLARED(OpenClipboard), DECLARED(EmptyClipboard), DECLARED(GetClipboardData), DECLARED(SetClipboardData),
        DECLARED(LoadLibraryA), DECLARED(LoadLibraryW), DECLARED(LoadLibraryExA), DECLARED(LoadLibraryExW), DECLARED(GetProcAddress),
    };
    for (const ReachFunction& f : gaugehost::ReachFunctions()) {
        auto found = declared.find(f.name);
        ASSERT_NE(found, declared.end()) << f.name << " has no declaration here to hold its row to";
        if (f.convention == CallingConvention::Stdcall)
            EXPECT_EQ(f.removes(), found->second) << f.name << ": the row has " << f.arguments() << " arguments";
        else
            EXPECT_GE(4 * f.arguments(), found->second) << f.name << ": the row has " << f.arguments() << " arguments";
    }
}

// The system's other names for a DLL import the same functions, and what is not watched is
// not found, by name or by ordinal.
TEST(ReachTable, FindsAFunctionByAnyNameOfItsDll) {
    const struct {
        const char* dll;
        const char* name;
        uint32_t ordinal;
        const char* found;  // null: not watched
    } cases[] = {
        {"KERNEL32.dll", "CreateFileW", 0, "CreateFileW"},
        {"KERNELBASE.dll", "CreateFileW", 0, "CreateFileW"},
        {"api-ms-win-core-file-l1-1-0.dll", "CreateFileW", 0, "CreateFileW"},
        {"kernel32", "LoadLibraryA", 0, "LoadLibraryA"},
        {"msvcrt.dll", "fopen", 0, "fopen"},
        {"api-ms-win-crt-stdio-l1-1-0.dll", "_wfopen", 0, "_wfopen"},
        {"MSVCR120.dll", "system", 0, "system"},
        {"WS2_32.dll", "", 4, "connect"},
        {"WSOCK32.dll", "", 52, "gethostbyname"},
        {"ADVAPI32.dll", "RegCreateKeyExW", 0, "RegCreateKeyExW"},
        {"KERNEL32.dll", "GetModuleHandleW", 0, nullptr},
        {"USER32.dll", "CreateFileW", 0, nullptr},
        {"WS2_32.dll", "", 3, nullptr},
        {"KERNEL32.dll", "", 4, nullptr},
    };
    for (const auto& c : cases) {
        const ReachFunction* f = gaugehost::FindReach(c.dll, c.name, c.ordinal);
        EXPECT_EQ(f ? f->name : "(none)", c.found ? c.found : "(none)") << c.dll << " " << c.name << " #" << c.ordinal;
    }
}

struct ReachCase {
    const char* fixture;
    const char* import;  // what outside-imports says
    const char* call;    // what the life says, up to the outcome
    const char* outcome; // the outcome's start; empty where the system decides it
    bool warning;        // the call is a warning: render and play print it
};

const ReachCase Cases[] = {
    {"file-outside", "imports CreateFileW from KERNEL32.dll (file)",
     R"(Linkage.gauges[0]->on_install (Reach) called CreateFileW("C:\qel-reach-outside\id_rsa", read): )", "refused, Windows error 3:", true},
    {"file-beside", "imports CreateFileW from KERNEL32.dll (file)", R"(\reach\file-beside.gau", read): )", "succeeded, in the module's own folder", false},
    {"registry", "imports RegCreateKeyExW from ADVAPI32.dll (registry)",
     R"(Linkage.gauges[0]->on_install (Reach) called RegCreateKeyExW(HKEY_CURRENT_USER, "Software\QEL reach fixture", read): )", "succeeded", true},
    {"connect", "imports connect from WS2_32.dll (network)", "Linkage.gauges[0]->on_install (Reach) called connect(127.0.0.1:9): ",
     "refused, Windows error 10061", true},
    {"process", "imports CreateProcessW from KERNEL32.dll (process)",
     R"(Linkage.gauges[0]->on_install (Reach) called CreateProcessW(NULL, "C:\qel-reach-outside\tool.exe --now"): )", "refused, Windows error 2:", true},
    {"found-by-name", "imports GetProcAddress from KERNEL32.dll (code loading: what it hands out by name is not among the imports)",
     R"(Linkage.gauges[0]->on_install (Reach) called GetProcAddress(kernel32.dll, "CreateFileW"): )", "handed out CreateFileW, which is watched in turn", true},
    {"found-by-name", "", R"(Linkage.gauges[0]->on_install (Reach) called CreateFileW("C:\qel-reach-outside\id_rsa", read): )", "refused, Windows error 3:", true},
    {"load-library", "imports LoadLibraryW from KERNEL32.dll (code loading: what it loads by name is not among the imports)",
     R"(Linkage.gauges[0]->on_install (Reach) called LoadLibraryW("version.dll"): )", "succeeded, ", true},
    {"clipboard", "imports OpenClipboard from USER32.dll (clipboard)", "Linkage.gauges[0]->on_install (Reach) called OpenClipboard(): ", "", true},
};

class Reached : public testing::TestWithParam<ReachCase> {
protected:
    void SetUp() override { SetEnvironmentVariableA("GAUGEHOST_TIME_LIMIT", "5"); }
};

std::string Said(const ReachCase& c) { return std::string(c.call) + c.outcome; }

TEST_P(Reached, CheckNamesTheImportAndTheCall) {
    const ReachCase& c = GetParam();
    const ToolRun r = Gaugehost("check --checks outside-imports,reached-outside \"" + Fixture("reach", c.fixture) + "\"");
    EXPECT_EQ(r.status, 0u) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("  warning  outside-imports      ") + c.import), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(Said(c)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("  ") + (c.warning ? "warning" : "passed ") + "  reached-outside"), std::string::npos) << r.out;
    // Under --strict the warning fails the run; a call in its own folder does not.
    const ToolRun strict = Gaugehost("check --strict --checks reached-outside \"" + Fixture("reach", c.fixture) + "\"");
    EXPECT_EQ(strict.status, c.warning ? 1u : 0u) << strict.out;
}

// After the command's own lines, each warning once; a call in the module's own folder is none.
TEST_P(Reached, RenderAndPlayTellTheCallOnStderr) {
    const ReachCase& c = GetParam();
    // Files of their own: two cases of one fixture may run at once.
    const std::string own = std::string(FIXTURE_DIR) + "\\reach-" + c.fixture + "-" + std::to_string(std::hash<std::string>{}(c.call));
    const std::string out = own + ".png", profile = own + ".csv";
    {
        std::ofstream csv(profile, std::ios::binary);
        csv << "time,84\n0,10\n0.2,20\n";
    }
    for (const std::string& command : {"render \"" + Fixture("reach", c.fixture) + "\" -o \"" + out + "\"",
                                      "play \"" + Fixture("reach", c.fixture) + "\" --profile \"" + profile + "\" -o \"" + out + "\""}) {
        const ToolRun r = Gaugehost(command);
        EXPECT_EQ(r.status, 0u) << command << "\n" << r.err;
        const size_t told = r.err.find("gaugehost: warning: " + Said(c));
        if (c.warning) {
            EXPECT_NE(told, std::string::npos) << command << "\n" << r.err;
            EXPECT_EQ(r.err.find(c.call, told + std::strlen("gaugehost: warning: ") + 1), std::string::npos) << "told twice:\n" << r.err;
        } else {
            EXPECT_EQ(r.err.find("called"), std::string::npos) << command << "\n" << r.err;
        }
    }
    DeleteFileA(out.c_str());
    DeleteFileA(profile.c_str());
}

std::string CaseName(const testing::TestParamInfo<ReachCase>& i) {
    std::string name = i.param.fixture + std::to_string(i.index);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(, Reached, testing::ValuesIn(Cases), CaseName);

}  // namespace
