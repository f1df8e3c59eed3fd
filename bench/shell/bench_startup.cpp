// Start-up to the first frame of the whole Slikwijzer process with the shipped data, the
// update feed pointed at a closed local port (so the check fails at once, as without a
// network). The target is under one second. The reference is a bare toolkit window started
// the same way; the ratio is what the start-up sequence adds.
#include "tests/support/local_port.hpp"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

double bare_window_seconds() {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const double s = start_once(SLIK_BARE_WINDOW_EXE);
        if (s >= 0 && (best < 0 || s < best)) best = s;
    }
    return best;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    const fs::path dir = make_program_dir();
    const double reference = bare_window_seconds();
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const double seconds = start_once(dir / "Slikwijzer");
        if (seconds < 0) {
            state.SkipWithError("Slikwijzer did not report a first frame");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    if (runs > 0) {
        state.counters["share_of_1s_target"] = total / runs / 1.0;
        if (reference > 0) state.counters["x_bare_window"] = total / runs / reference;
    }
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
