/*
 * Gives tests a private temporary folder that cleans up after itself, the location of the
 * fixtures, and whole-file reading and writing that throws when a file cannot be opened.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace slik::test {

// create_directory fails on a name that exists, so a folder made here is this test's own.
TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 names(rd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / ("slik-test-" + std::to_string(names()));
        std::error_code ec;
        // False means the name is taken or creation failed; either way the loop draws another
        // name, up to 100 times. path_ is set only for a folder made here, so the destructor never
        // removes someone else's.
        if (std::filesystem::create_directory(candidate, ec)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, as an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path fixtures_dir() {
    // The environment variable wins over the source path compiled in.
    if (const char* dir = std::getenv("SLIK_TEST_DATA")) return dir;
    return std::filesystem::path(SLIK_SOURCE_DIR) / "tests" / "fixtures";
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // One check covers a failed open too, because writing to an unopened stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace slik::test
