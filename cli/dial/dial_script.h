/* SPDX-License-Identifier: MIT */
// The dial command's script: pairs of a text to send and the answers to
// expect, with the keywords TIMEOUT and QUIET in place of a pair.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct DialStep {
    enum class Kind { Send, Expect, Quiet };
    Kind kind;
    std::string text;  // Send: the command text; Expect: answers separated by '|'
    int limitMs = 0;   // Expect: time limit; Quiet: silence to wait for
};

// Turns the words into steps. Throws UsageError for a script the library
// could not carry out as written (too long a text, more than eight answers,
// an empty answer, a keyword without its value).
std::vector<DialStep> parseDialScript(const std::vector<std::string>& words, int defaultLimitMs);

// The answers of an expect step, in order.
std::vector<std::string> splitAnswers(const std::string& answers);

}  // namespace cli
