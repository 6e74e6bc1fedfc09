// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <cerrno>
#include <cstdlib>

#include "cli/cli_error.h"

namespace cli {

// Turns the words of a command line into option values and positionals, then converts those values
// on request. parseArgs checks each option against the caller's specs and stores its value as
// plain text, so a malformed number goes unnoticed until integer() or parseInteger reads it. Bad
// input at either stage ends in a UsageError.
std::string ParsedArgs::text(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second.back();
}

std::vector<std::string> ParsedArgs::all(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

int64_t ParsedArgs::integer(const std::string& name, int64_t min, int64_t max,
                            int64_t fallback) const {
    // The fallback is returned without a range check, so it may lie outside min..max to mean "not
    // given".
    if (!has(name)) return fallback;
    return parseInteger(text(name), min, max, "--" + name);
}

namespace {

const OptionSpec* findLong(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const OptionSpec& spec : specs)
        if (name == spec.name) return &spec;
    return nullptr;
}

const OptionSpec* findShort(const std::vector<OptionSpec>& specs, char letter) {
    // Specs with shortName 0 have no alias and must not match.
    for (const OptionSpec& spec : specs)
        if (spec.shortName != 0 && spec.shortName == letter) return &spec;
    return nullptr;
}

}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" is too short to be an option and counts as positional.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            parsed.addPositional(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::string inlineValue;
        bool hasInlineValue = false;
        if (word[1] == '-') {
            std::string name = word.substr(2);
            size_t equals = name.find('=');
            // Only the first '=' splits: "--x=a=b" gives x the value "a=b", and "--x=" gives an
            // empty one.
            if (equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                hasInlineValue = true;
                name.resize(equals);
            }
            spec = findLong(specs, name);
        } else if (word.size() == 2) {
            // Short options cannot be bundled or carry a value: "-b9600" leaves spec null and is
            // rejected below.
            spec = findShort(specs, word[1]);
        }
        if (spec == nullptr) throw UsageError("unknown option '" + word + "'");
        if (!spec->takesValue) {
            if (hasInlineValue)
                throw UsageError("option '--" + std::string(spec->name) + "' takes no value");
            // The empty value makes has() true for a flag.
            parsed.add(spec->name, "");
            continue;
        }
        if (!hasInlineValue) {
            if (i + 1 >= args.size())
                throw UsageError("option '--" + std::string(spec->name) + "' needs a value");
            // The next word is taken whatever it looks like, even "--" or "-5"; advancing i keeps
            // it from being parsed again.
            inlineValue = args[++i];
        }
        // Stored under the long name, so an alias and its long form add to one list.
        parsed.add(spec->name, inlineValue);
    }
    return parsed;
}

int64_t parseInteger(const std::string& text, int64_t min, int64_t max, const std::string& what) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an old error would
    // reject a good number.
    errno = 0;
    // Base 0 lets the prefix choose: 0x1a is 26, 010 is octal 8.
    long long value = std::strtoll(start, &end, 0);
    bool whole = !text.empty() && end != start && *end == '\0' && errno == 0;
    if (!whole || value < min || value > max) {
        throw UsageError(what + " wants a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'");
    }
    return value;
}

int parseCharacter(const std::string& text, const std::string& what, bool allowNone) {
    if (allowNone && text == "none") return -1;
    if (text.size() == 2 && text[0] == '^') {
        // Clearing bit 0x20 folds case: 'z' (122) becomes 90, less 64 is 26.
        int code = (static_cast<unsigned char>(text[1]) & 0xDF) - 64;  // ^z and ^Z alike
        if (text[1] == '?') return 127;
        if (code >= 0 && code < 32) return code;
    }
    // A single digit is left for parseInteger, so "5" means code 5, not the character '5' (53).
    if (text.size() == 1 && !(text[0] >= '0' && text[0] <= '9'))
        return static_cast<unsigned char>(text[0]);
    try {
        return static_cast<int>(parseInteger(text, 0, 255, what));
    } catch (const UsageError&) {
        // Replaces parseInteger's message, which would mention only numbers.
        throw UsageError(what +
                         " wants a character: a number 0..255, a caret code such as ^Z, "
                         "a single character" +
                         std::string(allowNone ? " or 'none'" : "") + ", not '" + text + "'");
    }
}

}  // namespace cli
