// Many batches through the real slikwijzer-cli, fed through a pipe as they are generated and
// its output taken as it comes: the peak memory of the process beside that of a run with one
// batch. Results are written as each batch completes, so the ratio should stay near 1 (the
// target is within 20 %). Each batch has its own volume, so every one derives its own matrix.
//
//   bench_cli_batches [BATCHES] [json|jsonl]     (default 100000 json)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

Run run_cli(std::size_t batches, const std::string& format) {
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
                a5 = SLIK_APP_DIR, a6 = "--format", a7 = format;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(),
                    a5.data(), a6.data(), a7.data(), nullptr};
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, environ) != 0) return {};
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);

    const std::string batch = typical_batch();
    const std::string volume = "\"Hoeveelheid vrijkomende baggerspecie\": \"10000\"";
    const std::size_t at = batch.find(volume);
    std::thread feeder([&] {
        write_all(in[1], "[");
        for (std::size_t i = 0; i < batches; ++i) {
            std::string b = batch;
            if (at != std::string::npos)
                b.replace(at, volume.size(),
                          "\"Hoeveelheid vrijkomende baggerspecie\": \"" +
                              std::to_string(1000 + i) + "\"");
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
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t batches = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::string format = argc > 2 ? argv[2] : "json";
    const Run one = run_cli(1, format);
    const Run many = run_cli(batches, format);
    std::printf("slikwijzer-cli --format %s, batches through a pipe\n", format.c_str());
    std::printf("  1 batch:      exit %d, peak RSS %7.1f MiB, %8.2f s, %zu bytes out\n", one.status,
                one.peak_kib / 1024.0, one.seconds, one.output_bytes);
    std::printf("  %zu batches: exit %d, peak RSS %7.1f MiB, %8.2f s, %zu bytes out\n", batches,
                many.status, many.peak_kib / 1024.0, many.seconds, many.output_bytes);
    const double ratio = one.peak_kib > 0 ? static_cast<double>(many.peak_kib) / one.peak_kib : 0;
    std::printf("  peak RSS ratio %.3f (target <= 1.20): %s\n", ratio,
                ratio > 0 && ratio <= 1.2 ? "met" : "NOT met");
    std::printf("  %.2f ms per batch\n", 1000.0 * many.seconds / static_cast<double>(batches));
    return one.status == 0 && many.status == 0 ? 0 : 1;
}
