#include "cli/assess_command.hpp"
#include "cli/private_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

int main(int argc, char** argv) {
    // A closed standard stream would be taken by the next file opened, and the results
    // written into a workbook copy: stdin and stderr get /dev/null, a closed stdout ends the
    // run before anything is done.
    const bool stdout_open = is_open(STDOUT_FILENO);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (!is_open(fd)) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (!stdout_open) {
        std::cerr << "slikwijzer-cli: kan de uitvoer niet schrijven: de standaarduitvoer is "
                     "gesloten\n";
        return slik::cli::unreadable;
    }
    slik::cli::remove_private_folders_on_signal();

    std::vector<std::string> args(argv + 1, argv + argc);
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv[0]);
    return slik::cli::main_with(args, self, std::cin, std::cout, std::cerr);
}
