// Runs a built program as its users do: a separate process with its own arguments and
// environment, its standard output and error captured and its exit status returned.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& dir = "");
