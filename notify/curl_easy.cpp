#include "notify/curl_easy.hpp"

#include "common/errors.hpp"

#include <mutex>
#include <stdexcept>

namespace slik::notify::detail {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw MissingEntryError("libcurl cannot be initialised");
    });
}

struct BodySink {
    std::string body;
    std::size_t limit;
    bool over_limit = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (sink.body.size() + n > sink.limit) {
        sink.over_limit = true;
        return 0;  // makes libcurl stop reading
    }
    sink.body.append(data, n);
    return n;
}

}  // namespace

CurlEasy::CurlEasy() {
    global_init();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) throw MissingEntryError("libcurl cannot make a connection handle");
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
    // Time-outs must not rely on signals: mails are sent from background threads too.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
}

CurlEasy::~CurlEasy() { curl_easy_cleanup(handle_); }

CURLcode CurlEasy::perform() {
    error_[0] = '\0';
    return curl_easy_perform(handle_);
}

std::string CurlEasy::error_text(CURLcode code) const {
    return error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(code));
}

void set_verified_tls(CURL* handle, const std::string& ca_file) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
}

std::string https_get(const std::string& url, const std::string& ca_file,
                      const HttpsLimits& limits) {
    if (limits.total_timeout <= std::chrono::milliseconds::zero())
        throw MissingEntryError("no time left to fetch " + url);

    CurlEasy curl;
    CURL* h = curl.get();
    BodySink sink{{}, limits.max_body_bytes};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Slikwijzer");
    set_verified_tls(h, ca_file);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl.perform();
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED)
        throw MissingEntryError(url + " sent more than " + std::to_string(limits.max_body_bytes) +
                                " bytes; refused");
    if (code != CURLE_OK)
        throw MissingEntryError("cannot fetch " + url + ": " + curl.error_text(code));
    return std::move(sink.body);
}

}  // namespace slik::notify::detail
