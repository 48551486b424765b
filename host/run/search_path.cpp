/*
 * Builds the loader's folder list by asking Windows for one place after another, and measures a
 * mapping by walking its memory regions. One routine makes both lists: given a module path it
 * starts with that module's folder, given null it leaves that step out. ResolveOnThisSystem hands
 * both lists to ResolveDependencies. Nothing is cached, so a list reflects the current folder and
 * PATH at the moment of the call.
 */
#include "search_path.h"

#include <windows.h>

#include <algorithm>

#include "read/text.h"

namespace gaugehost {

namespace {

// The loader's folders, from the module's own when `module_path` is given.
std::vector<std::string> SearchPath(const std::string* module_path) {
    std::vector<std::string> folders;
    // Trailing separators go so that "C:\Sim\" and "c:\sim" count as one folder; the length test
    // keeps the one in "C:\", which without it would mean the drive's current folder.
    auto add = [&](std::string folder) {
        while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        if (folder.empty()) return;
        for (const std::string& f : folders)
            if (Lower(f) == Lower(folder)) return;
        folders.push_back(folder);
    };
    char buffer[MAX_PATH];
    DWORD n = 0;
    if (module_path) {
        n = GetFullPathNameA(module_path->c_str(), MAX_PATH, buffer, nullptr);
        // With too small a buffer the call returns the size it needs, so n >= MAX_PATH means the
        // buffer holds no path, and the path as given is used.
        add(FolderOf(n && n < MAX_PATH ? std::string(buffer) : *module_path));
    }
    n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n && n < MAX_PATH) add(FolderOf(buffer));
    n = GetSystemDirectoryA(buffer, MAX_PATH);
    if (n && n < MAX_PATH) add(buffer);
    n = GetWindowsDirectoryA(buffer, MAX_PATH);
    if (n && n < MAX_PATH) {
        add(std::string(buffer) + "\\System");
        add(buffer);
    }
    n = GetCurrentDirectoryA(MAX_PATH, buffer);
    if (n && n < MAX_PATH) add(buffer);
    const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (size) {
        std::string path(size, '\0');
        // The first call's size counts the terminating null and this one's result does not, so the
        // resize drops it.
        path.resize(GetEnvironmentVariableA("PATH", path.data(), size));
        size_t start = 0;
        while (start <= path.size()) {
            // Without a further ';' find gives npos, which min turns into the end of the string;
            // start then passes path.size() and the loop ends. Empty pieces, as from ";;", are
            // dropped by add.
            const size_t end = std::min(path.find(';', start), path.size());
            std::string folder = path.substr(start, end - start);
            folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
            add(folder);
            start = end + 1;
        }
    }
    return folders;
}

}  // namespace

std::vector<std::string> DependencySearchPath(const std::string& module_path) { return SearchPath(&module_path); }

std::vector<std::string> DelayLoadSearchPath() { return SearchPath(nullptr); }

DependencyTree ResolveOnThisSystem(const ModuleImage& module, const std::string& module_path) {
    const std::vector<std::string> delayed = DelayLoadSearchPath();
    return ResolveDependencies(module, DependencySearchPath(module_path), &delayed);
}

uint32_t MappedImageBytes(const void* base) {
    const char* at = static_cast<const char*>(base);
    MEMORY_BASIC_INFORMATION info;
    // Regions of one allocation share its AllocationBase, so the walk stops at the first region of
    // another: regions of 0x1000 and 0x5000 bytes give 0x6000. A `base` that does not start an
    // allocation gives 0.
    while (VirtualQuery(at, &info, sizeof info) == sizeof info && info.AllocationBase == base && info.State != MEM_FREE)
        at = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    return static_cast<uint32_t>(at - static_cast<const char*>(base));
}

}  // namespace gaugehost
