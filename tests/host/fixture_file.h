// The fixture modules and files of tests/fixtures, as the test programs built with
// FIXTURE_DIR find them under Wine.
#pragma once

#include <string>

// A file by its path under tests/fixtures: "good.gau", "damaged\\import-pointer.gau".
inline std::string Fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "\\" + name; }

// A module of one of the fixture folders, by its name without .gau: Fixture("contract", "plain").
inline std::string Fixture(const std::string& folder, const std::string& name) { return Fixture(folder + "\\" + name + ".gau"); }
