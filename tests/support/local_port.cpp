/*
 * Finds a port by letting the kernel pick one on loopback, reading its number back and closing the
 * socket. The socket is never put into listening state.
 */
#include "tests/support/local_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace slik::test {

int closed_local_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks bind for any free port; getsockname then fills in the one chosen.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(s);
        throw std::system_error(error, std::generic_category(), "a free port on 127.0.0.1");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

}  // namespace slik::test
