#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace slik::test {

/// A throw-away certificate authority made with openssl, and a server certificate it signed.
struct TestCa {
    std::filesystem::path ca_file;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};

/// Makes a CA and its server certificate in dir (created when missing); the certificate names
/// the hosts of subject_alt_name.
TestCa make_test_ca(const std::filesystem::path& dir, const std::string& name,
                    const std::string& subject_alt_name = "IP:127.0.0.1, DNS:localhost");

/// A Python peer (/usr/bin/python3) started in its own process group, that prints
/// "PORT <n>" once it listens. Ended, with its children, when the object goes; should the test
/// die first, the peer sees its stdin close and exits.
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
    int lifeline_ = -1;  // the peer's stdin; it exits when this closes
    int port_ = 0;
};

/// The folder of the Python peers.
std::filesystem::path peers_dir();

}  // namespace slik::test
