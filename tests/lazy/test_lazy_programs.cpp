// The shipped programs start without netCDF, HDF5, libcurl, libzip, libcrypto and libgsf (nor
// the GObject that only libgsf brings): none of them is named in their dynamic section, so the
// loader does not open them (and what they bring) at start-up.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <typename Record>
Record read_at(std::ifstream& in, std::uint64_t offset) {
    Record record{};
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(&record), sizeof record);
    if (!in) throw std::runtime_error("the file ends inside a header");
    return record;
}

// The DT_NEEDED entries of a 64-bit ELF file, from its dynamic section and the string table
// that section links to.
std::vector<std::string> needed_libraries(const std::filesystem::path& program) {
    std::ifstream in(program, std::ios::binary);
    const auto header = read_at<Elf64_Ehdr>(in, 0);
    if (std::string(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(program.string() + " is not a 64-bit ELF file");
    const auto section = [&](unsigned index) {
        return read_at<Elf64_Shdr>(in, header.e_shoff + std::uint64_t{index} * header.e_shentsize);
    };
    std::vector<std::string> needed;
    for (unsigned s = 0; s < header.e_shnum; ++s) {
        const Elf64_Shdr dynamic = section(s);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size;
             at += sizeof(Elf64_Dyn)) {
            const auto entry = read_at<Elf64_Dyn>(in, dynamic.sh_offset + at);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED) continue;
            in.seekg(static_cast<std::streamoff>(strings.sh_offset + entry.d_un.d_val));
            std::string name;
            std::getline(in, name, '\0');
            needed.push_back(name);
        }
    }
    return needed;
}

TEST(LazyPrograms, NoShippedProgramNamesALibraryItOpensWhenFirstCalled) {
    std::vector<std::string> programs;
    std::istringstream list(SLIK_LAZY_PROGRAMS);
    for (std::string program; std::getline(list, program, ':');) programs.push_back(program);
    ASSERT_FALSE(programs.empty());
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        const auto needed = needed_libraries(program);
        // The reader found the section: every program of ours needs the C library.
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
        for (const auto& library : needed)
            for (const char* lazy :
                 {"libnetcdf", "libhdf5", "libcurl", "libzip", "libcrypto", "libgsf", "libgobject"})
                EXPECT_NE(library.rfind(lazy, 0), 0u) << library << " is loaded at start-up";
    }
}

}  // namespace
