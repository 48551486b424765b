// A builder's names for the host's variables and failure keys, read from a CSV file, so that
// plots, reports and the view can say "engine RPM, rpm" where the module only holds 60.
//
//     kind,token,name,unit,low,high          the header, exactly this
//     variable,73,altitude,metres,0,         a host variable: its token, name, unit and range
//     variable,60,engine RPM,rpm,0,3500
//     failure,7,engine tachometer            a failure key: its key and name alone
//
// `kind` is variable or failure; tokens and keys are decimal or 0x hex (a failure key above
// 0); `name` is required; `unit`, `low` and `high` are optional, the range's ends finite
// numbers, low below high when both are given. Trailing empty fields may be left out. Each
// token, and each key, is named once a file. Blank lines and lines starting with `#` are
// skipped; fields may have spaces around them.
//
// Every fault of the file is a HostError naming the file, the line and the field.
//
// Our own two gauges' names are a file of the same form built into gaugehost
// (our_names.csv beside this), read by the same reader; a NameBook looks a token up in the
// files it was given, in order, and then in ours.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/host_error.h"

namespace gaugehost {

struct VariableName {
    std::string name, unit;
    std::optional<double> low, high;  // the range, where the file gives it
};

struct NameList {
    std::string source;  // the file, as errors and the reference name it
    std::map<uint32_t, VariableName> variables;
    std::map<uint32_t, std::string> failures;
};

NameList ParseNames(const std::string& text, const std::string& name);
NameList ReadNames(const std::string& path);
// The names of our own gauges' variables and failure keys, from the built-in file.
const NameList& OurNames();

// The name files in force, the first that names a token giving its name, ours last.
class NameBook {
public:
    void add(NameList list) { lists_.push_back(std::move(list)); }
    // Null where no file names it.
    const VariableName* variable(uint32_t token) const;
    const std::string* failure(uint32_t key) const;
    // What a token or key is called beside its number: "engine RPM, rpm", or empty.
    std::string variable_label(uint32_t token) const;
    std::string failure_label(uint32_t key) const;
    // The files given, in the order they are looked in, ours last.
    std::vector<const NameList*> lists() const;

private:
    std::vector<NameList> lists_;
};

// The file a module's own names are found in by themselves: `<stem>.names.csv` beside
// `<stem>.gau` (any other extension is replaced the same way).
std::string NamesBeside(const std::string& module_path);

}  // namespace gaugehost
