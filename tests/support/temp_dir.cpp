/*
 * Gives tests a temporary directory that removes itself, the place of the fixtures, and whole-file
 * reads and writes in binary mode, so bytes pass unchanged.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace slik::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slik-test-XXXXXX").string();
    // mkdtemp replaces the six X characters inside pattern with a unique suffix and creates the
    // directory.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path fixtures_dir() {
    if (const char* dir = std::getenv("SLIK_TEST_DATA")) return dir;
    return std::filesystem::path(SLIK_SOURCE_DIR) / "tests" / "fixtures";
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    // An empty file only sets a fail bit on s here; the result is then an empty string.
    s << in.rdbuf();
    return s.str();
}

}  // namespace slik::test
