#include "cli/assess_command.hpp"
#include "common/platform.hpp"
#include "common/program_paths.hpp"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::filesystem::path self = slik::platform::executable_path(argc > 0 ? argv[0] : "");
    // main_with takes the program directory from the folder of the path it is given. The CLI
    // only reads, so the data folder is that directory wherever the executable is installed.
    const slik::ProgramPaths paths = slik::resolve_program_paths(
        self.parent_path(), slik::UserFolders{}, [](const std::filesystem::path&) { return true; });
    return slik::cli::main_with(args, paths.data_dir / self.filename(), std::cin, std::cout,
                                std::cerr);
}
