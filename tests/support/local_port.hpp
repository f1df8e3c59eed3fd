#pragma once

namespace slik::test {

/// A TCP port on 127.0.0.1 on which nothing listens (bound once, then released), for a
/// connection that must fail at once. Throws std::system_error when no port can be had.
int closed_local_port();

}  // namespace slik::test
