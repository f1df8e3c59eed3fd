/*
 * Provides TLS test certificates and runs Python peer scripts as child processes. Certificates
 * come from the openssl command, run to completion step by step. A peer is started with its stdin
 * and stdout on pipes, must announce its port on stdout before the constructor returns, and is
 * stopped and reaped by the destructor.
 */
#include "tests/support/net_peers.hpp"

#include "tests/support/temp_dir.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace slik::test {

namespace {

// Runs a program found through PATH with its output discarded and returns its exit code, or -1
// when a signal ended it. Throws only when it cannot be started.
int run_and_wait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The spawn call wants char* but does not modify the strings; argv must outlive it, since args
    // only points into it.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR means try again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (run_and_wait(argv) != 0)
        throw std::runtime_error("openssl " + arguments.front() + " failed");
}

}  // namespace

// Makes a self-signed authority, then a server key with a signing request, then the server
// certificate signed by that authority. Each step reads files the earlier ones wrote. With name
// "a" the files are a-ca.pem, a-server.pem and so on, so different names can share a directory.
TestCa make_test_ca(const std::filesystem::path& dir, const std::string& name,
                    const std::string& subject_alt_name) {
    std::filesystem::create_directories(dir);
    const auto p = [&](const std::string& file) { return (dir / (name + "-" + file)).string(); };
    // -nodes leaves the keys without a passphrase, so openssl does not stop to ask for one.
    const std::vector<std::string> ec_key{"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

    std::vector<std::string> ca{"req", "-x509"};
    ca.insert(ca.end(), ec_key.begin(), ec_key.end());
    ca.insert(ca.end(), {"-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                         "/CN=Slikwijzer test CA " + name});
    openssl(ca);

    std::vector<std::string> request{"req"};
    request.insert(request.end(), ec_key.begin(), ec_key.end());
    request.insert(request.end(), {"-keyout", p("server.key"), "-out", p("server.csr"), "-subj",
                                   "/CN=Slikwijzer test server"});
    openssl(request);

    write_file(p("server.ext"), "subjectAltName = " + subject_alt_name +
                                    "\n"
                                    "basicConstraints = CA:FALSE\n"
                                    "keyUsage = digitalSignature, keyEncipherment\n"
                                    "extendedKeyUsage = serverAuth\n");
    openssl({"x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
             "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile",
             p("server.ext")});
    return {p("ca.pem"), p("server.pem"), p("server.key")};
}

std::filesystem::path peers_dir() {
    return std::filesystem::path(SLIK_SOURCE_DIR) / "tests" / "support" / "peers";
}

// Returns only once the peer has reported its port, so a test can connect straight away. Every
// failure to start or to report throws.
PeerProcess::PeerProcess(const std::filesystem::path& script,
                         const std::vector<std::string>& arguments) {
    int out[2];
    int in[2];
    // O_CLOEXEC keeps these descriptors out of other spawned children; a stray copy of the write
    // end of stdin would keep it open after stop() closes ours.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("pipe failed");
    }

    std::vector<std::string> argv{"/usr/bin/python3", "-I", script.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps just its stdin and stdout from
    // these pipes.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child leader of a new process group whose id is its pid, which lets stop()
    // signal it and its descendants together.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends; otherwise read would not see end of file when the peer
    // dies early.
    close(out[1]);
    close(in[0]);
    if (spawned != 0) {
        close(out[0]);
        close(in[1]);
        throw std::runtime_error("cannot start /usr/bin/python3: " +
                                 std::string(std::strerror(spawned)));
    }
    pid_ = pid;
    // Held open for the peer's lifetime. If the test process dies, the kernel closes it and the
    // peer's stdin reaches end of file.
    lifeline_ = in[1];

    std::string seen;
    // One deadline covers the whole first line, however many pieces it arrives in; each poll gets
    // only the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Time-out, early exit and unexpected output all end up here. stop() is called by hand because
    // a constructor that throws does not run the destructor.
    if (seen.rfind("PORT ", 0) != 0) {
        stop();
        throw std::runtime_error(script.filename().string() +
                                 " did not start listening; said: " + seen);
    }
    // "PORT 40123" followed by a newline yields 40123: the prefix is five characters and stoi
    // stops at the newline.
    port_ = std::stoi(seen.substr(5));
}

PeerProcess::~PeerProcess() { stop(); }

// Closes the peer's stdin, asks its group to end, and kills it if it lingers. Repeated calls are
// harmless, as both members are reset to -1.
void PeerProcess::stop() {
    if (lifeline_ >= 0) close(lifeline_);
    lifeline_ = -1;
    if (pid_ <= 0) return;
    // The negative pid addresses the whole process group.
    kill(-pid_, SIGTERM);
    int status = 0;
    // 50 tries 20 ms apart give the peer about one second to exit; WNOHANG makes each check return
    // at once.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL);
    // SIGKILL cannot be ignored, so this blocking wait can reap the child and leave no zombie.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace slik::test
