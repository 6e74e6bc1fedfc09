/* SPDX-License-Identifier: MIT */
// Command-line parsing for the subcommands: long options with or without a
// value ("--baud 9600" or "--baud=9600"), a few one-letter aliases, "--" to
// end the options, and everything else collected as positional arguments.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cli {

struct OptionSpec {
    const char* name;  // long name without the dashes
    char shortName;    // one-letter alias, or 0
    bool takesValue;
};

class ParsedArgs {
  public:
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given for name, or fallback when the option is absent.
    std::string text(const std::string& name, const std::string& fallback = "") const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> all(const std::string& name) const;
    // The option's value as an integer within min..max; fallback when absent.
    // A value that is not a number or lies outside the range is a usage error.
    int64_t integer(const std::string& name, int64_t min, int64_t max, int64_t fallback) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    void add(const std::string& name, const std::string& value) { values_[name].push_back(value); }
    void addPositional(const std::string& value) { positionals_.push_back(value); }

  private:
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

// Parses args (the words after the subcommand). Throws UsageError for an
// unknown option or a missing value.
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// Parses a whole decimal (or 0x hexadecimal) number within min..max; throws
// UsageError naming what, e.g. "--baud", when it is not one.
int64_t parseInteger(const std::string& text, int64_t min, int64_t max, const std::string& what);

// Parses a character given as a number (26, 0x1a), a caret code (^Z) or a
// single character ("#"); "none" gives -1. Throws UsageError otherwise.
int parseCharacter(const std::string& text, const std::string& what, bool allowNone);

}  // namespace cli
