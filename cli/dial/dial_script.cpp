// SPDX-License-Identifier: MIT
#include "cli/dial/dial_script.h"

#include "cli/cli_error.h"
#include "cli/options.h"

namespace cli {
namespace {

constexpr size_t kMaxText = 256;
constexpr size_t kMaxAnswers = 8;

}  // namespace

// Returns at least one part and keeps empty ones: "CONNECT|BUSY" gives two parts, "OK|" gives "OK"
// and an empty one, which parseDialScript rejects. The positions matter, as runDial goes on after
// answer 0 and ends the dialogue at a higher one.
std::vector<std::string> splitAnswers(const std::string& answers) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = answers.find('|', start);
        parts.push_back(
            answers.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

std::vector<DialStep> parseDialScript(const std::vector<std::string>& words, int defaultLimitMs) {
    if (words.empty())
        throw UsageError("give the dialogue: a text to send, then the answers to expect, ...");
    std::vector<DialStep> steps;
    int limitMs = defaultLimitMs;
    // Words are taken in pairs, either a keyword with its value or a text with its answers.
    // TIMEOUT and QUIET are therefore keywords only in the first place of a pair.
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string& word = words[i];
        if (word == "TIMEOUT" || word == "QUIET") {
            if (i + 1 >= words.size()) throw UsageError(word + " needs a value");
            if (word == "TIMEOUT") {
                // Applies to the expect steps that follow, until the next TIMEOUT. The largest
                // value, 86400 s, becomes 86400000 ms and still fits an int.
                limitMs = static_cast<int>(parseInteger(words[i + 1], 1, 86400, "TIMEOUT")) * 1000;
            } else {
                int ms = static_cast<int>(parseInteger(words[i + 1], 1, 3600000, "QUIET"));
                steps.push_back({DialStep::Kind::Quiet, "", ms});
            }
            continue;
        }
        if (word.size() > kMaxText)
            throw UsageError("the text '" + word.substr(0, 20) +
                             "...' is longer than 256 characters");
        steps.push_back({DialStep::Kind::Send, word, 0});
        // A last text without answers is allowed; the dialogue then ends with the send.
        if (i + 1 >= words.size()) break;
        const std::string& answers = words[i + 1];
        if (answers.empty()) continue;  // nothing expected
        if (answers.size() > kMaxText)
            throw UsageError("the answers '" + answers.substr(0, 20) +
                             "...' are longer than 256 characters");
        std::vector<std::string> parts = splitAnswers(answers);
        if (parts.size() > kMaxAnswers)
            throw UsageError("at most 8 answers can be expected at once, not " +
                             std::to_string(parts.size()));
        for (const std::string& part : parts)
            if (part.empty()) throw UsageError("the answers '" + answers + "' hold an empty one");
        // The answers stay joined by '|', since runDial passes them on whole and splits them only
        // to name the one that matched.
        steps.push_back({DialStep::Kind::Expect, answers, limitMs});
    }
    return steps;
}

}  // namespace cli
