/*
 * Runs bounded libcurl transfers and, on top of them, an HTTPS GET that returns the body as a
 * string. A CurlEasy owns its handle, error buffer and list of open sockets; libcurl gets pointers
 * to the object and calls back into it during perform. bound_whole_transfer must therefore precede
 * perform, which starts the clock. https_get sets its options, performs once, and turns every
 * failure into a MissingEntryError.
 */
#include "notify/curl_easy.hpp"

#include "common/errors.hpp"
#include "common/platform.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace slik::notify::detail {

namespace {

void global_init() {
    // If the set-up throws, call_once leaves the flag unset and the next handle tries again.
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
    // The limit itself is allowed: with a limit of 10 and 8 bytes held, 2 more are kept and 3 more
    // refused.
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

// Cleanup may close a kept connection through close_socket, which uses sockets_; members still
// exist while the destructor's body runs.
CurlEasy::~CurlEasy() { curl_easy_cleanup(handle_); }

void CurlEasy::bound_whole_transfer(std::chrono::milliseconds limit) {
    limit_ = limit;
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &CurlEasy::check_deadline);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_OPENSOCKETFUNCTION, &CurlEasy::open_socket);
    curl_easy_setopt(handle_, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(handle_, CURLOPT_CLOSESOCKETFUNCTION, &CurlEasy::close_socket);
    curl_easy_setopt(handle_, CURLOPT_CLOSESOCKETDATA, this);
}

int CurlEasy::check_deadline(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& curl = *static_cast<CurlEasy*>(self);
    if (std::chrono::steady_clock::now() < curl.deadline_) return 0;
    curl.ran_out_ = true;
    // Shut, not closed: libcurl still owns the sockets and closes them later through close_socket.
    for (const curl_socket_t s : curl.sockets_)
        platform::shut_socket(static_cast<std::intptr_t>(s));
    // Nonzero aborts the transfer with a code other than a time-out, which is why ran_out_ is set
    // here.
    return 1;
}

curl_socket_t CurlEasy::open_socket(void* self, curlsocktype, curl_sockaddr* address) {
    const std::intptr_t opened =
        platform::open_socket(address->family, address->socktype, address->protocol);
    if (opened < 0) return CURL_SOCKET_BAD;
    const auto s = static_cast<curl_socket_t>(opened);
    static_cast<CurlEasy*>(self)->sockets_.push_back(s);
    return s;
}

int CurlEasy::close_socket(void* self, curl_socket_t socket) {
    auto& open = static_cast<CurlEasy*>(self)->sockets_;
    // Forgotten before it is closed, since the system may give the same number to a new socket.
    open.erase(std::remove(open.begin(), open.end(), socket), open.end());
    return platform::close_socket(static_cast<std::intptr_t>(socket));
}

CURLcode CurlEasy::perform() {
    error_[0] = '\0';
    ran_out_ = false;
    deadline_ = std::chrono::steady_clock::now() + limit_;
    const CURLcode code = curl_easy_perform(handle_);
    // A connect time-out gives this code too, so the clock decides: with a bound of 10000 ms, a
    // connection given up after 3000 ms does not count. Without a bound limit_ is zero and the
    // test fails.
    if (code == CURLE_OPERATION_TIMEDOUT && limit_ > std::chrono::milliseconds::zero() &&
        std::chrono::steady_clock::now() >= deadline_)
        ran_out_ = true;
    return code;
}

std::string CurlEasy::error_text(CURLcode code) const {
    if (ran_out_)
        return "not done within " + std::to_string(limit_.count()) +
               " ms, the time-out for the whole exchange";
    return error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(code));
}

void set_verified_tls(CURL* handle, const std::string& ca_file) {
    // The L suffix matters: curl_easy_setopt is variadic and reads a long for these options.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
}

std::string https_get(const std::string& url, const std::string& ca_file,
                      const HttpsLimits& limits) {
    // libcurl takes a time-out of 0 as no limit at all, so a spent budget must stop here.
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
    curl.bound_whole_transfer(limits.total_timeout);
    // Refuses a body whose announced size is too large; collect_body catches one that grows past
    // the limit unannounced.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl.perform();
    // Tested before the general failure, because collect_body's refusal reaches us as a write
    // error whose text would hide the reason.
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED)
        throw MissingEntryError(url + " sent more than " + std::to_string(limits.max_body_bytes) +
                                " bytes; refused");
    if (code != CURLE_OK)
        throw MissingEntryError("cannot fetch " + url + ": " + curl.error_text(code));
    // A member of a local is not moved implicitly; without std::move the body would be copied.
    return std::move(sink.body);
}

}  // namespace slik::notify::detail
