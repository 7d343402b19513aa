// sondrift-bench: runs one pipeline of the application on given files, with the same code the
// screens call, so that scripts can time it beside the reference tools.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchCommands.h"

namespace {

int listCommands() {
    std::fprintf(stderr, "usage: sondrift-bench COMMAND ARGUMENTS...\n\ncommands:\n");
    for (const auto& [name, command] : sondrift::bench::commands())
        std::fprintf(stderr, "  %s %s\n      %s\n", name.c_str(), command.arguments.c_str(),
                     command.summary.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return listCommands();
    std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        listCommands();
        return 0;
    }
    auto& commands = sondrift::bench::commands();
    auto found = commands.find(name);
    if (found == commands.end()) {
        std::fprintf(stderr, "sondrift-bench: unknown command \"%s\"\n", name.c_str());
        return listCommands();
    }
    return found->second.run(std::vector<std::string>(argv + 2, argv + argc));
}
