#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace slik::notify::detail {

/// One libcurl easy handle, with the process-wide libcurl set-up done once before the first.
class CurlEasy final {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return handle_; }
    /// Bounds the transfer as a whole, every exchange and the closing of the connection
    /// included, from the call of perform. libcurl's own total time-out does not cover a
    /// protocol's blocking exchanges (SMTP waits for the answer to the message with the
    /// server response time-out alone), so a progress callback, which libcurl calls at least
    /// once a second while it waits, ends the transfer as well, and shuts its sockets so that
    /// the closing exchange (QUIT) does not wait either.
    void bound_whole_transfer(std::chrono::milliseconds limit);
    /// Runs the transfer; returns libcurl's code and keeps its detailed message.
    CURLcode perform();
    /// Whether the last transfer ended because it reached the bound.
    bool ran_out_of_time() const { return ran_out_; }
    /// libcurl's detailed message of the last transfer, or the code's general text.
    std::string error_text(CURLcode code) const;

private:
    static int check_deadline(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address);
    static int close_socket(void* self, curl_socket_t socket);

    CURL* handle_;
    char error_[CURL_ERROR_SIZE]{};
    std::chrono::milliseconds limit_{};
    std::chrono::steady_clock::time_point deadline_{};
    bool ran_out_ = false;
    std::vector<curl_socket_t> sockets_;
};

/// The trust settings every connection of ours uses: peer and host name verified, against
/// ca_file when given, else the system's authorities.
void set_verified_tls(CURL* handle, const std::string& ca_file);

/// What an HTTPS GET may take.
struct HttpsLimits {
    std::chrono::milliseconds connect_timeout;
    /// Time left for this request.
    std::chrono::milliseconds total_timeout;
    std::size_t max_body_bytes;
};

/// GETs an https:// address (redirects followed, to https:// only) and returns the body,
/// whatever the status. Throws slik::MissingEntryError on a failed request, a TLS failure,
/// a time-out or a body over the limit, which is refused without being read whole.
std::string https_get(const std::string& url, const std::string& ca_file,
                      const HttpsLimits& limits);

}  // namespace slik::notify::detail
