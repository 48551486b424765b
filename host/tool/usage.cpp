// gaugehost --help and each command's help, laid out from the command table.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "command.h"
#include "read/text.h"
#include "run/guard.h"

namespace gaugehost::tool {

namespace {

constexpr size_t Width = 88;

// The words of a text, split at spaces; in a synopsis not inside [...], so that an optional
// part stays on one line.
std::vector<std::string> Words(const std::string& text, bool synopsis) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (char c : text) {
        if (synopsis) depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (c == ' ' && depth == 0) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// `first` before the text, `rest` before each line it is continued on.
std::string Wrap(const std::string& text, const std::string& first, const std::string& rest, bool synopsis = false) {
    std::string out = first, line = first;
    bool empty = true;
    for (const std::string& w : Words(text, synopsis)) {
        if (!empty && line.size() + 1 + w.size() > Width) {
            out += "\n" + rest;
            line = rest;
            empty = true;
        }
        const std::string piece = (empty ? "" : " ") + w;
        out += piece;
        line += piece;
        empty = false;
    }
    return out + "\n";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

std::string Shown(const Option& o) { return std::string(o.name) + (*o.value ? " " : "") + o.value; }

// "  NAME VALUE  help", the help in one column.
std::string OptionList(const std::vector<const Option*>& options, const std::vector<std::string>& helps) {
    size_t column = 0;
    for (const Option* o : options) column = std::max(column, Shown(*o).size());
    column += 4;
    std::string out;
    for (size_t i = 0; i < options.size(); ++i) {
        std::string head = "  " + Shown(*options[i]);
        head.resize(column, ' ');
        out += Wrap(helps[i], head, std::string(column, ' '));
    }
    return out;
}

// The commands that take an option, for the general options.
std::string TakenBy(const Option& option) {
    std::string names;
    for (const Command& c : Commands())
        if (!c.hidden && c.option(option.name) == &option) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

// A summary as a sentence of its own.
std::string Sentence(std::string text) {
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

}  // namespace

void PrintUsage() {
    std::string out =
        "usage: gaugehost COMMAND MODULE.gau [options]\n"
        "\n"
        "Loads a gauge module the way the simulator's panel does and drives it, without the\n"
        "simulator.\n"
        "\n"
        "commands:\n";
    for (const Command& c : Commands()) {
        if (c.hidden) continue;
        for (const std::string& form : Lines(c.synopsis)) out += Wrap(form, "  " + std::string(c.name) + " ", "        ", true);
        out += Wrap(c.summary, "      ", "      ");
    }
    out += "\noptions:\n";
    std::vector<std::string> helps;
    for (const Option* o : GeneralOptions()) helps.push_back("for " + TakenBy(*o) + ": " + o->help);
    out += OptionList(GeneralOptions(), helps);
    out +=
        "\n"
        "gaugehost help COMMAND, or gaugehost COMMAND --help, lists every option of COMMAND.\n"
        "\n"
        "environment:\n"
        "  GAUGEHOST_TIME_LIMIT  seconds a routine of the module may run before it is\n"
        "                        reported hung (default " + Number(DefaultTimeLimit) + "; " + Number(CheckTimeLimit) + " for checks, " +
        Number(ViewTimeLimit) + " for view)\n"
        "\n"
        "exit status: 0 success, 1 bad input or a faulty module, 2 wrong usage,\n"
        "             3 the module crashed, 4 the module hung, 5 gaugehost itself crashed\n"
        "             (a fault of the host, not of the module),\n"
        "             6 play --expect found the run differing from the stored trace\n";
    std::fputs(out.c_str(), stdout);
}

void PrintHelp(const Command& command) {
    const std::string name = command.name;
    std::string out;
    const std::vector<std::string> forms = Lines(command.synopsis);
    for (size_t i = 0; i < forms.size(); ++i)
        out += Wrap(forms[i], (i ? "       gaugehost " : "usage: gaugehost ") + name + " ",
                    std::string(std::string("usage: gaugehost ").size() + name.size() + 1, ' '), true);
    out += "\n" + (*command.about ? std::string(command.about) : Wrap(Sentence(command.summary), "", ""));
    if (!command.options.empty()) {
        std::vector<std::string> helps;
        for (const Option* o : command.options) helps.push_back(o->help);
        out += "\noptions:\n" + OptionList(command.options, helps);
    }
    if (*command.details) out += "\n" + std::string(command.details);
    std::fputs(out.c_str(), stdout);
}

}  // namespace gaugehost::tool
