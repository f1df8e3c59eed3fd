/*
 * Hands on arguments and environment values byte for byte, without conversion; the two Windows
 * matters need no work here.
 */
#include "common/desktop.hpp"

#include <cstdlib>

namespace slik::desktop {

void declare_dpi_awareness() {}

bool in_installed_programs_folder(const std::filesystem::path&) { return false; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // With argc 0, argv + 1 would lie beyond argc.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::optional<std::string> utf8_environment(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    return std::nullopt;
}

}  // namespace slik::desktop
