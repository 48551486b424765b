// The file a command is given, opened in one place for every command: its kind held to the
// kinds the command's row takes (Command::takes), and the command line's variables, failures,
// gauge and size set on what it opens; then the steps and warnings every command that drives
// a gauge or a panel shares.
#pragma once

#include <memory>

#include "command.h"
#include "format/names_csv.h"
#include "run/subject.h"

namespace gaugehost::tool {

// A usage error naming the file when the command's first argument is of a kind its row does
// not take: "approach.json is a panel file; info takes a module". A panel's placements name
// their own gauges and sizes, so --gauge and a size are refused with one. The dispatch asks
// this of every command whose command line Parse reads, before it runs; check, which takes
// every kind, sorts its inputs by WhatIsGiven itself.
void CheckGiven(const Command& command, const Args& a);

// The module's gauge (the one --gauge chose, at the size given) or the panel the command's
// first argument names, with --set and --fail on it; nothing loaded yet.
std::unique_ptr<Subject> Open(const Args& a);
// Loads it, and says on stderr which gauge was taken of a module's several where nothing
// chose one.
void Load(Subject& subject, const Args& a);

// The names in force for what a command is given, looked up in this order: --names FILE, a
// panel file's "names", each module's own <stem>.names.csv beside it where there is one, and
// our own gauges'. A fault in any of them is a HostError naming its file.
NameBook NamesFor(const Args& a, const std::vector<std::string>& modules, const PanelFile* panel = nullptr);
// The same for the subject a command drives: its panel and every module it places.
NameBook NamesFor(const Args& a, const Subject& subject);

// A warning on stderr for each needle a failure froze from its first update: it shows angle
// 0, as installed, not its value, which is seldom what the builder meant to see.
void WarnFrozen(const Subject& subject);

}  // namespace gaugehost::tool
