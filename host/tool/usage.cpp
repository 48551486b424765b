// gaugehost --help and each command's help, laid out from the command table.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "command.h"
#include "read/text.h"
#include "run/guard.h"

namespace gaugehost::tool {

namespace {

// Columns a line may fill. Words are never cut, so a single longer one still runs past it.
constexpr size_t Width = 88;

// The words of a text, split at spaces; in a synopsis not inside [...], nor between an option
// and its value, so that an optional part and "-o OUT.png" stay on one line.
std::vector<std::string> Words(const std::string& text, bool synopsis) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (char c : text) {
        // Spaces split words only at depth 0, so "[--set T=V]..." stays one word, dots included.
        if (synopsis) depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (c == ' ' && depth == 0) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    if (!synopsis) return words;
    std::vector<std::string> joined;
    for (const std::string& w : words) {
        // A word that starts with neither a dash nor a bracket may be the value of the option
        // before it. It joins only while that option has no space in it yet: "-o OUT.png MODULE"
        // gives "-o OUT.png" and "MODULE".
        const bool value = w[0] != '-' && w[0] != '[';
        if (value && !joined.empty() && joined.back()[0] == '-' && joined.back().find(' ') == std::string::npos)
            joined.back() += " " + w;
        else
            joined.push_back(w);
    }
    return joined;
}

// `first` before the text, `rest` before each line it is continued on.
std::string Wrap(const std::string& text, const std::string& first, const std::string& rest, bool synopsis = false) {
    // The line variable mirrors only the current output line, prefix included, to measure it
    // against Width.
    std::string out = first, line = first;
    bool empty = true;
    for (const std::string& w : Words(text, synopsis)) {
        // The first word after a prefix is placed whatever its length, so no line is left with a
        // prefix alone.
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

// An option without a value has an empty string here, not null, and then gets no trailing space.
std::string Shown(const char* name, const char* value) { return std::string(name) + (*value ? " " : "") + value; }
std::string Shown(const Option& o) { return Shown(o.name, o.value); }
// In the list of options: with its other name, "-j N, --jobs N".
std::string Listed(const Option& o) { return Shown(o) + (o.alias ? ", " + Shown(o.alias, o.value) : ""); }

// "  NAME VALUE  help", the help in one column.
std::string OptionList(const std::vector<const Option*>& options, const std::vector<std::string>& helps) {
    // The help column is the longest entry plus four: two for the indent and two at least between
    // entry and help. The resize below therefore only pads and never cuts an entry.
    size_t column = 0;
    for (const Option* o : options) column = std::max(column, Listed(*o).size());
    column += 4;
    std::string out;
    for (size_t i = 0; i < options.size(); ++i) {
        std::string head = "  " + Listed(*options[i]);
        head.resize(column, ' ');
        out += Wrap(helps[i], head, std::string(column, ' '));
    }
    return out;
}

// The commands that take an option, for the general options.
std::string TakenBy(const Option& option) {
    // Compares addresses, not just names: a command whose option of the same name is another row,
    // with its own help, is not listed.
    std::string names;
    for (const Command& c : Commands())
        if (!c.hidden && c.option(option.name) == &option) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

// The options a form shows, in the row's order.
std::vector<const Option*> FormOptions(const Command& c, const Form& form) {
    // Only the panel case fills this list; the other two return a list that already exists.
    std::vector<const Option*> options;
    switch (form.takes) {
    case Form::All: return c.options;
    case Form::Listed: return form.listed;
    case Form::Panel:
        for (const Option* o : c.options)
            if (o->panel) options.push_back(o);
        return options;
    }
    return options;
}

// "MODULE [--set T=V]... [--scale K|--width W] -o OUT.png": the operands, then each option as
// its row says it stands.
std::string Synopsis(const Command& c, const Form& form) {
    // The group holds a bracket still open and end its closing text, since the next option may yet
    // join it. An optional "--scale K" followed by an OrBefore "--width W" grows from "[--scale K"
    // to "[--scale K|--width W" and is closed as "[--scale K|--width W]".
    std::string out = form.operands, group, end;
    const Option* before = nullptr;
    auto close = [&] {
        if (!group.empty()) out += (out.empty() ? "" : " ") + group + end;
        group.clear();
    };
    for (const Option* o : FormOptions(c, form)) {
        // After a required option no group is open, so an option meant to join the one before gets
        // a bracket of its own.
        const bool joins = !group.empty() && before;
        switch (o->synopsis) {
        case InSynopsis::OrBefore:
            if (joins) {
                // Two rows of the same name share it: "-x A" then "-x B" show as "[-x A|B]".
                group += "|" + (std::string(o->name) == before->name ? std::string(o->value) : Shown(*o));
                break;
            }
            [[fallthrough]];
        case InSynopsis::Optional:
            close();
            group = "[" + Shown(*o);
            end = "]";
            break;
        case InSynopsis::Repeated:
            close();
            group = "[" + Shown(*o);
            end = "]...";
            break;
        case InSynopsis::InsideBefore:
            if (joins) {
                // Nests in the open group, as in "[-a X [-b Y]]", for an option shown as part of
                // the one before.
                group += " [" + Shown(*o) + "]";
                break;
            }
            close();
            group = "[" + Shown(*o);
            end = "]";
            break;
        case InSynopsis::Required:
            close();
            out += (out.empty() ? "" : " ") + Shown(*o);
            break;
        }
        before = o;
    }
    // Writes the last group, which no later option has closed.
    close();
    return out;
}

// A summary as a sentence of its own.
std::string Sentence(std::string text) {
    // The cast matters because toupper is undefined for negative char values.
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

}  // namespace

// Each meaning goes on a line of its own, with a comma after all but the last. Continued text
// lines up past the number: for status 0 that is two columns beyond the indent.
std::string ExitStatusText(const std::vector<std::pair<ExitStatus, std::string>>& meanings) {
    const std::string indent(std::string("exit status: ").size(), ' ');
    std::string out;
    for (size_t i = 0; i < meanings.size(); ++i) {
        const std::string number = std::to_string(int(meanings[i].first));
        out += Wrap(number + " " + meanings[i].second + (i + 1 < meanings.size() ? "," : ""), i ? indent : "exit status: ",
                    indent + std::string(number.size() + 1, ' '));
    }
    return out;
}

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
        for (const Form& form : c.forms) out += Wrap(Synopsis(c, form), "  " + std::string(c.name) + " ", "        ", true);
        out += Wrap(c.summary, "      ", "      ");
    }
    out += "\noptions:\n";
    // The helps are matched to the options by index, so they must be built in the order
    // GeneralOptions gives.
    std::vector<std::string> helps;
    for (const Option* o : GeneralOptions()) helps.push_back("for " + TakenBy(*o) + ": " + o->help);
    out += OptionList(GeneralOptions(), helps);
    out +=
        "\n"
        "gaugehost help COMMAND, or gaugehost COMMAND --help, lists every option of COMMAND.\n"
        "\n"
        "environment:\n"
        "  GAUGEHOST_TIME_LIMIT  seconds a routine of the module may run before it is\n"
        "                        reported hung (default " +
        Number(DefaultTimeLimit) + "; " + Number(CheckTimeLimit) + " for checks, " + Number(ViewTimeLimit) + " for view)\n\n";
    std::vector<std::pair<ExitStatus, std::string>> statuses;
    for (const ExitStatusMeaning& s : ExitStatuses) statuses.push_back({s.status, s.meaning});
    out += ExitStatusText(statuses);
    std::fputs(out.c_str(), stdout);
}

void PrintHelp(const Command& command) {
    const std::string name = command.name;
    std::string out;
    // Later forms start with blanks as wide as "usage: ", so the command names stand in one
    // column. Continued lines begin after the name: for "render" at 17 + 6 + 1 = 24 columns.
    for (size_t i = 0; i < command.forms.size(); ++i)
        out += Wrap(Synopsis(command, command.forms[i]), (i ? "       gaugehost " : "usage: gaugehost ") + name + " ",
                    std::string(std::string("usage: gaugehost ").size() + name.size() + 1, ' '), true);
    // A command's own about text is printed as it stands, with its line breaks; only the summary
    // used in its place is wrapped.
    out += "\n" + (!command.about.empty() ? command.about : Wrap(Sentence(command.summary), "", ""));
    if (!command.options.empty()) {
        std::vector<std::string> helps;
        for (const Option* o : command.options) helps.push_back(o->help);
        out += "\noptions:\n" + OptionList(command.options, helps);
    }
    if (!command.details.empty()) out += "\n" + command.details;
    std::fputs(out.c_str(), stdout);
}

}  // namespace gaugehost::tool
