/* SPDX-License-Identifier: MIT */
// The two ways a subcommand gives up: bad arguments (usage help, status 2)
// and any other failure, carrying its exit status and the text to print.
#pragma once

#include <stdexcept>
#include <string>

#include "cli/exit_status.h"

namespace cli {

class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

class CliError : public std::runtime_error {
  public:
    CliError(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

}  // namespace cli
