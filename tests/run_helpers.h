// Runs the tool's whole run sequence against the scripted desktop and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/appquit.h"
#include "tests/argv.h"
#include "tests/scripted_desktop.h"

struct RunResult {
    int status;
    std::string output;
    std::string errors; // standard error
};

// args are the command line after the program name.
inline RunResult RunWith(const std::vector<std::string>& args, const char* program = "appquit") {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    Argv argv(all);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = RunAppquit(argv.argc(), argv.argv());
    std::fflush(stdout);
    std::string output = testing::internal::GetCapturedStdout();
    return {status, output, testing::internal::GetCapturedStderr()};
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
