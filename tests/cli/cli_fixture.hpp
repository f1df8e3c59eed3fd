#pragma once

// What the end-to-end CLI tests share: the generated program directory and copies of it.

#include "tests/support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace slik::cli::test_fixture {

inline const std::filesystem::path& app_dir() {
    static const std::filesystem::path dir = [] {
        const char* env = std::getenv("SLIK_APP_DIR");
        return env ? std::filesystem::path(env) : std::filesystem::path();
    }();
    return dir;
}

inline nlohmann::json typical_batch() {
    return nlohmann::json::parse(
        test::read_file(test::fixtures_dir() / "assessment" / "typical_batch.json"));
}

// A program directory of links to the generated one, with the named files copied instead so
// a test may change them, and the skipped ones left out.
inline std::filesystem::path linked_program_dir(const test::TempDir& dir,
                                                const std::vector<std::string>& copied,
                                                const std::vector<std::string>& skipped = {}) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(app_dir())) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), app_dir());
        if (std::find(skipped.begin(), skipped.end(), rel.string()) != skipped.end()) continue;
        fs::create_directories(dir.path() / rel.parent_path());
        if (std::find(copied.begin(), copied.end(), rel.string()) != copied.end())
            fs::copy_file(entry.path(), dir.path() / rel);
        else
            fs::create_symlink(entry.path(), dir.path() / rel);
    }
    return dir.path();
}

}  // namespace slik::cli::test_fixture
