#include "cli/assess_command.hpp"
#include "cli/private_folder.hpp"
#include "common/diagnostic_log.hpp"
#include "common/utf8.hpp"
#include "common/platform.hpp"
#include "common/program_paths.hpp"

#include <spdlog/sinks/base_sink.h>

#include <filesystem>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <system_error>
#include <string>
#include <vector>

namespace {

// The diagnostic log on standard error, its lines made valid UTF-8: they quote workbook cells.
class Utf8StderrSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const std::string text = slik::valid_utf8(std::string_view(line.data(), line.size()));
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    void flush_() override { std::fflush(stderr); }
};

}  // namespace

int main(int argc, char** argv) {
    // A closed standard stream would be taken by the next file opened, and the results
    // written into a workbook copy: stdin and stderr get /dev/null, a closed stdout ends the
    // run before anything is done.
    if (!slik::platform::fill_closed_standard_streams()) {
        std::cerr << "slikwijzer-cli: kan de uitvoer niet schrijven: de standaarduitvoer is "
                     "gesloten\n";
        return slik::cli::unreadable;
    }
    // Batches are scored on many threads, and the passes over the benchmark take their
    // working memory on whichever thread needs one. Each allocator arena keeps what was freed
    // in it, and with the threshold moving up as blocks are freed it would keep such blocks
    // too, so the peak would grow with the threads: large blocks go back to the system, and
    // the threads share a few arenas (a hundred thousand batches then peak within 2 % of one,
    // for 0.02 ms more a batch).
    slik::platform::binary_standard_streams();
    slik::platform::share_allocator_arenas();
    slik::cli::remove_private_folders_on_signal();
    slik::set_diagnostic_sink(std::make_shared<Utf8StderrSink>());

    const std::vector<std::string> args = slik::platform::utf8_arguments(argc, argv);
    const std::filesystem::path self = slik::platform::executable_path(argc > 0 ? argv[0] : "");
    // main_with takes the program directory from the folder of the path it is given. The CLI
    // only reads, so the data folder is that directory wherever the executable is installed.
    const slik::ProgramPaths paths = slik::resolve_program_paths(
        self.parent_path(), slik::UserFolders{}, [](const std::filesystem::path&) { return true; });
    return slik::cli::main_with(args, paths.data_dir / self.filename(), std::cin, std::cout,
                                std::cerr);
}
