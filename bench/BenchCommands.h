#pragma once

// The subcommands of sondrift-bench. Each subcommand lives in its own bench/<name>.cpp and
// registers itself at start-up, so adding one never touches main.cpp:
//
//   namespace {
//   int runConvert(const std::vector<std::string>& args) { ... return 0; }
//   const bool registered = sondrift::bench::registerCommand(
//       {"convert", "IN OUT TYPE", "converts IN as the saved-file converter does", runConvert});
//   }  // namespace
//
// A command gets the arguments after its name and answers the process's exit status
// (0 success, 1 failure, 2 wrong usage; printUsage() prints its usage line).

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sondrift::bench {

struct Command {
    std::string name;
    std::string arguments;  // e.g. "IN OUT TIME_FACTOR PITCH_SEMITONES"
    std::string summary;    // one line
    std::function<int(const std::vector<std::string>& args)> run;
};

// Every registered command by name. A function-local static, so that registrations from other
// translation units may run in any order before main().
inline std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> registry;
    return registry;
}

inline bool registerCommand(Command command) {
    std::string name = command.name;
    return commands().emplace(std::move(name), std::move(command)).second;
}

inline int printUsage(const Command& command) {
    std::fprintf(stderr, "usage: sondrift-bench %s %s\n", command.name.c_str(),
                 command.arguments.c_str());
    return 2;
}

}  // namespace sondrift::bench
