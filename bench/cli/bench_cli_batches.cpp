// Batches through the real slikwijzer-cli, fed through a pipe as they are generated and its
// output taken as it comes: 1 and many batches on the shipped data and on the large grid
// (when `make bench` has generated it), medians of interleaved repetitions, with the peak
// memory of the process. Results are written as each batch completes, so the peak with many
// batches should stay within 10 % of the peak with one. Each batch has its own volume, so
// every one derives its own matrix. Then, on the shipped data and in the same run, 1,000
// batches inside the benchmark's ranges beside 1,000 beyond them and 1,000 of a realistic mix.
//
//   bench_cli_batches [BATCHES] [json|jsonl|csv|xlsx] [REPETITIONS]     (default 1000 json 5)
// (xlsx is written to a file in TMPDIR, as --out requires, and removed after each run)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/timings.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Run {
    int status = -1;
    long peak_kib = 0;
    double seconds = 0;
    std::size_t output_bytes = 0;
};

std::string typical_batch() {
    std::ifstream in(SLIK_TYPICAL_BATCH);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One line, so that a batch is one short write.
    std::string flat;
    for (const char c : text)
        if (c != '\n') flat += c;
    return flat;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The i-th batch of a run: the typical batch with the answers that `edit` changes.
using BatchEdit = std::function<void(std::size_t i, std::string& batch)>;

void replace_answer(std::string& batch, const std::string& key, const std::string& value) {
    const std::string field = "\"" + key + "\": \"";
    const std::size_t at = batch.find(field);
    if (at == std::string::npos) return;
    const std::size_t end = batch.find('"', at + field.size());
    batch.replace(at + field.size(), end - at - field.size(), value);
}

BatchEdit volumes_from(std::size_t first_volume, std::size_t volume_step) {
    return [=](std::size_t i, std::string& b) {
        replace_answer(b, "Hoeveelheid vrijkomende baggerspecie",
                       std::to_string(first_volume + volume_step * i));
    };
}

// Volumes 500-500,000 m3 (even on a log scale), distances 1-60 km, organic 1-20 %.
BatchEdit realistic_mix() {
    return [](std::size_t i, std::string& b) {
        std::mt19937_64 rng(20210618 + i);
        std::uniform_real_distribution<double> log_volume(std::log(500.0), std::log(500000.0));
        std::uniform_int_distribution<int> km(1, 60), organic(1, 20);
        replace_answer(b, "Hoeveelheid vrijkomende baggerspecie",
                       std::to_string(static_cast<long long>(std::exp(log_volume(rng)))));
        replace_answer(b, "Transportafstand naar de dichtstbijzijnde stort",
                       std::to_string(km(rng)));
        replace_answer(b, "Transportafstand naar het dichtstbijzijnde doorgangsdepot",
                       std::to_string(km(rng)));
        replace_answer(b, "Organische fractie", std::to_string(organic(rng)));
    };
}

Run run_cli(const std::string& app_dir, std::size_t batches, const std::string& format,
            const BatchEdit& edit = volumes_from(1000, 1)) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (const int fd : {in[0], in[1], out[0], out[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    const std::string exe = SLIK_CLI_EXE;
    std::string a0 = exe, a1 = "assess", a2 = "--answers", a3 = "-", a4 = "--program-dir",
                a5 = app_dir, a6 = "--format", a7 = format;
    // A workbook is no text for a pipe: xlsx goes to a file, removed after the run.
    const char* tmp = std::getenv("TMPDIR");
    std::string a8 = "--out", a9 = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_cli_batches_" +
                                   std::to_string(::getpid()) + ".xlsx";
    const bool to_file = format == "xlsx";
    char* argv[] = {a0.data(),
                    a1.data(),
                    a2.data(),
                    a3.data(),
                    a4.data(),
                    a5.data(),
                    a6.data(),
                    a7.data(),
                    to_file ? a8.data() : nullptr,
                    to_file ? a9.data() : nullptr,
                    nullptr};
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, environ) != 0) return {};
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);

    const std::string batch = typical_batch();
    std::thread feeder([&] {
        write_all(in[1], "[");
        for (std::size_t i = 0; i < batches; ++i) {
            std::string b = batch;
            edit(i, b);
            if (!write_all(in[1], (i ? "," : "") + b)) break;
        }
        write_all(in[1], "]");
        ::close(in[1]);
    });
    Run r;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        r.output_bytes += static_cast<std::size_t>(n);
    ::close(out[0]);
    feeder.join();
    int raw = 0;
    rusage usage{};
    ::wait4(child, &raw, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.peak_kib = usage.ru_maxrss;
    if (to_file) {
        std::error_code ec;
        r.output_bytes = static_cast<std::size_t>(std::filesystem::file_size(a9, ec));
        std::filesystem::remove(a9, ec);
    }
    return r;
}

namespace fs = std::filesystem;

// A program directory of links to the shipped one with the large grid's datasets and
// manifests in place of its own; nothing when the grid has not been generated.
std::optional<fs::path> large_program_dir() {
    const fs::path grid = SLIK_LARGE_GRID_DIR;
    if (!fs::exists(grid / ".complete")) return std::nullopt;
    const fs::path app = SLIK_APP_DIR;
    const fs::path dir =
        fs::temp_directory_path() / ("slik-bench-large-" + std::to_string(::getpid()));
    const fs::path benchmarks = fs::path("Local_scripts") / "Benchmarks";
    fs::create_directories(dir / benchmarks);
    for (const auto& e : fs::directory_iterator(app))
        if (e.path().filename() != "Local_scripts")
            fs::create_symlink(e.path(), dir / e.path().filename());
    // The grid's datasets and the manifests that vouch for them; the rest is the shipped data.
    const auto from_grid = [&](const fs::path& name) {
        return fs::is_regular_file(grid / name) && name.string().front() != '.';
    };
    for (const auto& e : fs::directory_iterator(app / benchmarks))
        if (!from_grid(e.path().filename()))
            fs::create_symlink(e.path(), dir / benchmarks / e.path().filename());
    for (const auto& e : fs::directory_iterator(grid))
        if (from_grid(e.path().filename()))
            fs::create_symlink(fs::absolute(e.path()), dir / benchmarks / e.path().filename());
    return dir;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    double seconds = 0, peak_mib = 0;
    int status = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t batches = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const std::string format = argc > 2 ? argv[2] : "json";
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    struct Grid {
        const char* name;
        fs::path dir;
        double target_seconds;
    };
    std::vector<Grid> grids = {{"shipped data (1,192,320 rows)", SLIK_APP_DIR, 1.0}};
    const auto large = large_program_dir();
    if (large) grids.push_back({"large grid (10,174,464 rows)", *large, 4.0});
    std::printf("slikwijzer-cli --format %s, batches through a pipe, medians of %d\n",
                format.c_str(), repetitions);
    bool ok = true;
    for (const Grid& g : grids) {
        // Once before measuring, so that every repetition finds the files in the page cache.
        run_cli(g.dir, 1, format);
        std::vector<double> one_s, one_mib, many_s, many_mib;
        int status = 0;
        for (int r = 0; r < repetitions; ++r) {
            for (const std::size_t n : {std::size_t{1}, batches}) {
                const Run run = run_cli(g.dir, n, format);
                status = std::max(status, run.status);
                (n == 1 ? one_s : many_s).push_back(run.seconds);
                (n == 1 ? one_mib : many_mib).push_back(run.peak_kib / 1024.0);
            }
        }
        const double peak_ratio = median(many_mib) / median(one_mib);
        const double many = median(many_s);
        std::printf("%s\n", g.name);
        std::printf("  %7zu batch%s %8.3f s, peak RSS %7.1f MiB\n", std::size_t{1}, "  ",
                    median(one_s), median(one_mib));
        std::printf("  %7zu batches %8.3f s, peak RSS %7.1f MiB, %.3f ms per batch\n", batches,
                    many, median(many_mib), 1000.0 * many / static_cast<double>(batches));
        std::printf("  time for %zu batches %.3f s (target < %.0f s for 1,000): %s\n", batches,
                    many, g.target_seconds,
                    batches != 1000           ? "not judged"
                    : many < g.target_seconds ? "met"
                                              : "NOT met");
        std::printf("  peak RSS ratio %.3f (target <= 1.10): %s\n", peak_ratio,
                    peak_ratio <= 1.10 ? "met" : "NOT met");
        if (status != 0) std::printf("  a run exited with status %d\n", status);
        ok = ok && status == 0;
    }
    {
        // Batches beyond the shipped grid's ranges each bring a normalisation of their own;
        // the mix is mostly inside. Beside the batches inside the ranges, interleaved.
        struct Kind {
            const char* name;
            BatchEdit edit;
            slik::bench::Timings seconds;
        };
        std::vector<Kind> kinds;
        kinds.push_back({"inside the ranges, 1,000-1,999 m3", volumes_from(1000, 1), {}});
        kinds.push_back({"beyond the ranges, 150,000 m3 on", volumes_from(150000, 1), {}});
        kinds.push_back({"realistic mix", realistic_mix(), {}});
        int status = 0;
        for (int r = 0; r < std::max(repetitions, 5); ++r)
            for (Kind& k : kinds) {
                const Run run = run_cli(SLIK_APP_DIR, batches, format, k.edit);
                status = std::max(status, run.status);
                k.seconds.add(run.seconds);
            }
        std::printf("shipped data, %zu batches each, medians of %zu (fastest-slowest)\n", batches,
                    kinds[0].seconds.size());
        for (const Kind& k : kinds) {
            std::printf("  %-36s %s", k.name, k.seconds.text().c_str());
            if (&k != &kinds[0]) {
                const double ratio = slik::bench::median_ratio(k.seconds, kinds[0].seconds);
                std::printf(" = %s the batches inside (target <= 3): %s",
                            slik::bench::ratio_text(k.seconds, kinds[0].seconds).c_str(),
                            ratio <= 3.0 ? "met" : "NOT met");
            }
            std::printf("\n");
        }
        if (status != 0) std::printf("  a run exited with status %d\n", status);
        ok = ok && status == 0;
    }
    if (large) fs::remove_all(*large);
    return ok ? 0 : 1;
}
