// The fuzzer's side of the fake power-supply trees: any bytes laid out as a
// tree, and the judge of a failed read's text. The fuzz target and
// tests/unit/fuzz_inputs_test.cc use both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace battery_watch::fuzz {

// Lays out a power-supply class under <root>/class/power_supply from arbitrary
// bytes: any entry names and types, any bytes in any attribute, missing and
// empty files, huge files, FIFOs, symlinks to nowhere, symlink loops, and files
// where folders should be. Removes whatever was under `root` first.
void buildTree(const std::uint8_t* data, std::size_t size, const std::filesystem::path& root);

// Returns whether `text` has one of the forms that a failed battery read
// promises: the fatal form with one of its causes, or the partial form with
// its labels in field order, each with a cause the reader words.
bool isPromisedFailure(std::string_view text, std::string_view classPath);

}  // namespace battery_watch::fuzz
