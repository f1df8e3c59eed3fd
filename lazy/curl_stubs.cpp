// The libcurl functions our programs call, each forwarding to the library opened when the
// first of them is called (the update check, a notification mail).

#include "lazy/resolved.hpp"

#include <curl/curl.h>

#include <cstdarg>

namespace {

slik::LazyLibrary& curl() {
    static slik::LazyLibrary library(SLIK_CURL_SONAME,
                                     "nodig voor de updatecontrole en de meldingsmail");
    return library;
}

// Any function pointer travels through C varargs the same way; libcurl reads it back as the
// callback type the option names.
using AnyCallback = void (*)();

}  // namespace

#define CURL_REAL(name) slik::lazy::resolved<name, curl>(#name)

extern "C" {

CURLcode curl_global_init(long flags) { return CURL_REAL(curl_global_init)(flags); }
CURL* curl_easy_init(void) { return CURL_REAL(curl_easy_init)(); }
void curl_easy_cleanup(CURL* handle) { CURL_REAL(curl_easy_cleanup)(handle); }
CURLcode curl_easy_perform(CURL* handle) { return CURL_REAL(curl_easy_perform)(handle); }
const char* curl_easy_strerror(CURLcode code) { return CURL_REAL(curl_easy_strerror)(code); }
curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    return CURL_REAL(curl_slist_append)(list, data);
}
void curl_slist_free_all(curl_slist* list) { CURL_REAL(curl_slist_free_all)(list); }

// One argument follows the option; its type is told by the range the option's number lies in,
// as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const auto real = CURL_REAL(curl_easy_setopt);
    std::va_list argument;
    va_start(argument, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)  // longs and enumerated values
        code = real(handle, option, va_arg(argument, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)  // data, strings, lists, callback data
        code = real(handle, option, va_arg(argument, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        code = real(handle, option, va_arg(argument, AnyCallback));
    else if (option < CURLOPTTYPE_BLOB)
        code = real(handle, option, va_arg(argument, curl_off_t));
    else  // struct curl_blob*
        code = real(handle, option, va_arg(argument, void*));
    va_end(argument);
    return code;
}

}  // extern "C"
