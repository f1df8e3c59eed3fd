// Start-up to the first frame of the whole Slikwijzer process with the shipped data, the
// update feed pointed at a closed local port (so the check fails at once, as without a
// network), beside a bare toolkit window started the same way: medians of interleaved
// repetitions (the first argument, at least five), and their ratio, which is what the start-up
// sequence adds. Beside them: the same program asked only for its version, which is what
// loading it and its libraries costs, and optionally another build of the program (an
// earlier one, say) started the same way in the same run.
//
//   bench_startup [REPETITIONS [OTHER_SLIKWIJZER]]
#include "tests/support/local_port.hpp"

#include <fcntl.h>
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

// Seconds from starting the process to its end.
double run_once(const fs::path& program, const char* argument) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    const char* name;
    std::vector<double> seconds;
};

void print(const Series& series, double reference) {
    std::vector<double> v = series.seconds;
    std::sort(v.begin(), v.end());
    std::printf("  %-34s %7.1f ms (fastest %.1f, slowest %.1f)", series.name, median(v) * 1e3,
                v.front() * 1e3, v.back() * 1e3);
    if (reference > 0) std::printf(" = %.2fx the bare window", median(v) / reference);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
    const fs::path dir = make_program_dir();
    const bool compare = argc > 2;
    if (compare) fs::copy_file(argv[2], dir / "Slikwijzer-compared");
    // Interleaved, so that all see the same load of a shared machine.
    Series bare{"bare window", {}}, slikwijzer{"Slikwijzer", {}},
        loading{"of which loading (--version)", {}}, compared{"compared program", {}};
    for (int i = 0; i < repetitions; ++i) {
        const double reference = start_once(SLIK_BARE_WINDOW_EXE);
        const double seconds = start_once(dir / "Slikwijzer");
        const double other = compare ? start_once(dir / "Slikwijzer-compared") : 0;
        if (reference < 0 || seconds < 0 || other < 0) {
            std::fprintf(stderr, "%s did not report a first frame\n",
                         reference < 0 ? "the bare window"
                         : seconds < 0 ? "Slikwijzer"
                                       : argv[2]);
            fs::remove_all(dir);
            return EXIT_FAILURE;
        }
        bare.seconds.push_back(reference);
        slikwijzer.seconds.push_back(seconds);
        if (compare) compared.seconds.push_back(other);
        loading.seconds.push_back(run_once(dir / "Slikwijzer", "--version"));
    }
    fs::remove_all(dir);
    const double reference = median(bare.seconds);
    std::printf("start-up to the first frame, medians of %d (platform %s)\n", repetitions,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen");
    print(bare, 0);
    print(slikwijzer, reference);
    print(loading, reference);
    if (compare) print(compared, reference);
    const bool offscreen =
        std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM")
                                                   : "offscreen") == "offscreen";
    const double ratio = median(slikwijzer.seconds) / reference;
    if (offscreen)
        std::printf("  target: Slikwijzer within 3x the bare window: %s\n",
                    ratio <= 3.0 ? "met" : "NOT met");
    else
        std::printf("  target: Slikwijzer within 100 ms (at 1920x1080 under Xvfb): %s\n",
                    median(slikwijzer.seconds) <= 0.100 ? "met" : "NOT met");
    return EXIT_SUCCESS;
}
