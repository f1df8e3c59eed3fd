#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace slik::test {

/// A throw-away certificate authority made with openssl, and a server certificate it signed
/// for 127.0.0.1 and localhost.
struct TestCa {
    std::filesystem::path ca_file;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};

/// Makes a CA and its server certificate in dir (created when missing).
TestCa make_test_ca(const std::filesystem::path& dir, const std::string& name);

/// A Python peer (/usr/bin/python3) started in its own process group, that prints
/// "PORT <n>" once it listens. Ended, with its children, when the object goes.
class PeerProcess final {
public:
    /// Starts script with the arguments and waits, at most 20 s, until it listens.
    PeerProcess(const std::filesystem::path& script, const std::vector<std::string>& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int port() const { return port_; }

private:
    void stop();

    int pid_ = -1;
    int port_ = 0;
};

/// The folder of the Python peers.
std::filesystem::path peers_dir();

}  // namespace slik::test
