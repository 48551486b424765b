/*
 * Turns the words of the command line into what a command works from, with the command's table row
 * deciding what each word means. Parse walks the words once and lets each option's own `take`
 * function store or refuse its value in Args, so it knows no option but help by name. CommandFiles
 * walks the same words but runs no `take`; it only pairs file values with their roles. Bad usage
 * leaves as a UsageError.
 */
#include "command.h"
#include "format/png.h"
#include "read/text.h"

#include <cctype>
#include <cstdio>

namespace gaugehost::tool {

// What the command's row says each option means; positional arguments in order. A word that
// starts with '-' and a digit or '.' is a number, not an option.
Args Parse(int argc, char** argv) {
    Args a;
    if (argc < 2) throw UsageError("no command given");
    a.command = argv[1];
    // Null for an unknown name, which is no error yet: positional words are still collected, while
    // a word that looks like an option throws.
    const Command* command = FindCommand(a.command);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-' && !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')) {
            if (command && (arg == "--help" || arg == "-h")) {
                a.help = true;
                continue;
            }
            const Option* o = command ? command->option(arg) : nullptr;
            // A one-letter option may have its value joined on: -j4.
            const Option* joined = o || arg[1] == '-' || !command ? nullptr : command->option(arg.substr(0, 2));
            if (joined && *joined->value) {
                joined->take(a, arg.substr(0, 2), arg.substr(2));
                continue;
            }
            if (!o) throw UsageError("unknown option " + arg + " for " + a.command);
            std::string value;
            if (*o->value) {
                if (i + 1 >= argc) throw UsageError(arg + " needs a value");
                // The next word is taken whatever it looks like, even one starting with '-', and
                // the index moves past it so that it is not parsed again.
                value = argv[++i];
            }
            o->take(a, arg, value);
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

std::vector<CommandFile> CommandFiles(const Command& command, int argc, char** argv) {
    std::vector<CommandFile> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const Option* o = command.option(arg);
        if (o && *o->value && i + 1 < argc) {
            files.push_back({o->file, argv[++i]});
        } else if (!o && !(arg.size() > 1 && arg[0] == '-')) {
            files.push_back({FileRole::Module, arg});
        }
    }
    return files;
}

void Need(const Args& a, size_t positional, const char* what) {
    if (a.positional.size() != positional)
        throw UsageError(a.command + " wants " + what + ", got " + std::to_string(a.positional.size()) + " argument" +
                         (a.positional.size() == 1 ? "" : "s"));
}

void Save(const Canvas& canvas, const std::string& path) {
    WritePng(canvas, path);
}

}  // namespace gaugehost::tool
