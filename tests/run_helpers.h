// Runs the tool's whole run sequence against the scripted desktop and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/appquit.h"
#include "tests/scripted_desktop.h"

struct RunResult {
    int status;
    std::string output;
};

// args are the command line after the program name; the tool folds them in place, so each
// gets a writable copy.
inline RunResult RunWith(const std::vector<std::string>& args, const char* program = "appquit") {
    std::vector<std::vector<char>> storage;
    storage.emplace_back(program, program + std::strlen(program) + 1);
    for (const std::string& arg : args)
        storage.emplace_back(arg.c_str(), arg.c_str() + arg.size() + 1);
    std::vector<char*> argv;
    for (std::vector<char>& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = RunAppquit(static_cast<int>(storage.size()), argv.data());
    std::fflush(stdout);
    return {status, testing::internal::GetCapturedStdout()};
}

// The posts of the record, in order, as "save 7" / "quit 7".
inline std::vector<std::string> Posts() {
    std::vector<std::string> posts;
    for (const std::string& call : ScriptRecord())
        if (call.compare(0, 5, "post ") == 0)
            posts.push_back(call.substr(5));
    return posts;
}

class ScriptedRun : public testing::Test {
  protected:
    void SetUp() override { ScriptReset(); }
};
