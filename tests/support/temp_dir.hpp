#pragma once

#include <filesystem>
#include <string>

namespace slik::test {

/// A fresh directory below the system's temporary folder, removed with everything in it
/// when the object goes.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// The folder of small committed test data (tests/fixtures).
std::filesystem::path fixtures_dir();

/// Writes a whole file.
void write_file(const std::filesystem::path& path, const std::string& content);

/// Reads a whole file.
std::string read_file(const std::filesystem::path& path);

}  // namespace slik::test
