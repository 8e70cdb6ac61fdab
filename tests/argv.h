// A writable argument vector, as main() gets one: the tool folds its arguments in place.
#pragma once

#include <string>
#include <vector>

struct Argv {
    explicit Argv(const std::vector<std::string>& args) {
        for (const std::string& arg : args)
            storage.emplace_back(arg.c_str(), arg.c_str() + arg.size() + 1);
        for (std::vector<char>& arg : storage)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
    char** argv() { return pointers.data(); }

    std::vector<std::vector<char>> storage;
    std::vector<char*> pointers;
};
