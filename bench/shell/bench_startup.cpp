// Start-up to the first frame of the whole Slikwijzer process with the shipped data, the
// update feed pointed at a closed local port (so the check fails at once, as without a
// network), beside a bare toolkit window started the same way: medians of interleaved
// repetitions (the first argument, at least five), and their ratio, which is what the start-up
// sequence adds.
//
//   bench_startup [REPETITIONS]
#include "tests/support/local_port.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A program directory beside the built one: its data by link, its own program and settings.
fs::path make_program_dir() {
    const fs::path dir =
        fs::temp_directory_path() / ("slik_bench_startup_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(SLIK_APP_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == "Slikwijzer" || name == "settings.ini" || name == "file_dir.txt") continue;
        if (entry.path().extension() == ".xlsx")
            fs::copy_file(entry.path(), dir / name);
        else
            fs::create_directory_symlink(entry.path(), dir / name);
    }
    fs::copy_file(SLIK_SLIKWIJZER_EXE, dir / "Slikwijzer");
    std::ifstream shipped(fs::path(SLIK_APP_DIR) / "settings.default.ini");
    std::ofstream settings(dir / "settings.ini");
    for (std::string line; std::getline(shipped, line);)
        if (line.rfind("update_feed_url", 0) != 0) settings << line << '\n';
    settings << "update_feed_url = https://127.0.0.1:" << slik::test::closed_local_port()
             << "/gists\n";
    return dir;
}

// Seconds from starting the process to its report of the first frame; -1 when it gave none.
double start_once(const fs::path& program) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("SLIKWIJZER_FIRST_FRAME_PROBE", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    double seconds = -1;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("first frame\n") != std::string::npos) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
    const fs::path dir = make_program_dir();
    // Interleaved, so that both see the same load of a shared machine.
    std::vector<double> bare, slikwijzer;
    for (int i = 0; i < repetitions; ++i) {
        const double reference = start_once(SLIK_BARE_WINDOW_EXE);
        const double seconds = start_once(dir / "Slikwijzer");
        if (reference < 0 || seconds < 0) {
            std::fprintf(stderr, "%s did not report a first frame\n",
                         reference < 0 ? "the bare window" : "Slikwijzer");
            fs::remove_all(dir);
            return EXIT_FAILURE;
        }
        bare.push_back(reference);
        slikwijzer.push_back(seconds);
    }
    fs::remove_all(dir);
    const double ours = median(slikwijzer), reference = median(bare);
    std::printf("start-up to the first frame, medians of %d (platform %s)\n", repetitions,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen");
    std::printf("  Slikwijzer %7.1f ms (fastest %.1f, slowest %.1f)\n", ours * 1e3,
                *std::min_element(slikwijzer.begin(), slikwijzer.end()) * 1e3,
                *std::max_element(slikwijzer.begin(), slikwijzer.end()) * 1e3);
    std::printf("  bare window %6.1f ms (fastest %.1f, slowest %.1f)\n", reference * 1e3,
                *std::min_element(bare.begin(), bare.end()) * 1e3,
                *std::max_element(bare.begin(), bare.end()) * 1e3);
    std::printf("  ratio %.2fx the bare window (target <= 2.5)\n", ours / reference);
    return EXIT_SUCCESS;
}
