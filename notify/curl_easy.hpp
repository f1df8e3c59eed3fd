#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace slik::notify::detail {

/// One libcurl easy handle, with the process-wide libcurl set-up done once before the first.
class CurlEasy final {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return handle_; }
    /// Runs the transfer; returns libcurl's code and keeps its detailed message.
    CURLcode perform();
    /// libcurl's detailed message of the last transfer, or the code's general text.
    std::string error_text(CURLcode code) const;

private:
    CURL* handle_;
    char error_[CURL_ERROR_SIZE]{};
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
