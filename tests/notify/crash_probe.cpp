// A program that ends with a failure the way Slikwijzer's crash handler records one, so that
// the tests can look at the event log of separate runs.
#include "common/errors.hpp"
#include "notify/event_log.hpp"

#include <exception>
#include <string>

namespace {

[[gnu::noinline]] void open_benchmark_set(const std::string& message) {
    throw slik::MissingEntryError(message);
}

[[gnu::noinline]] void start_page_sequence(const std::string& message) {
    open_benchmark_set(message);
    asm volatile("");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto logger = slik::notify::logger_error(argv[1]);
    try {
        start_page_sequence(argv[2]);
    } catch (...) {
        slik::notify::log_failure(*logger, std::current_exception());
        return 1;
    }
    return 0;
}
