// The shipped programs start without netCDF, HDF5 and libcurl: none of them is named in their
// dynamic section, so the loader does not open them (and what they bring) at start-up.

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

// The sections of a 64-bit ELF file of type `type`, each with the string table it links to.
std::vector<std::pair<Elf64_Shdr, Elf64_Shdr>> sections_of(std::ifstream& in,
                                                           const std::filesystem::path& program,
                                                           std::uint32_t type) {
    const auto header = read_at<Elf64_Ehdr>(in, 0);
    if (std::string(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(program.string() + " is not a 64-bit ELF file");
    const auto section = [&](unsigned index) {
        return read_at<Elf64_Shdr>(in, header.e_shoff + std::uint64_t{index} * header.e_shentsize);
    };
    std::vector<std::pair<Elf64_Shdr, Elf64_Shdr>> found;
    for (unsigned s = 0; s < header.e_shnum; ++s)
        if (const Elf64_Shdr wanted = section(s); wanted.sh_type == type)
            found.emplace_back(wanted, section(wanted.sh_link));
    return found;
}

std::string string_at(std::ifstream& in, const Elf64_Shdr& strings, std::uint64_t offset) {
    in.seekg(static_cast<std::streamoff>(strings.sh_offset + offset));
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

// The DT_NEEDED entries, from the dynamic section.
std::vector<std::string> needed_libraries(const std::filesystem::path& program) {
    std::ifstream in(program, std::ios::binary);
    std::vector<std::string> needed;
    for (const auto& [dynamic, strings] : sections_of(in, program, SHT_DYNAMIC))
        for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size;
             at += sizeof(Elf64_Dyn)) {
            const auto entry = read_at<Elf64_Dyn>(in, dynamic.sh_offset + at);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED)
                needed.push_back(string_at(in, strings, entry.d_un.d_val));
        }
    return needed;
}

// The symbols the program itself defines in its dynamic symbol table: what a library opened
// later would bind to instead of its own.
std::vector<std::string> exported_symbols(const std::filesystem::path& program) {
    std::ifstream in(program, std::ios::binary);
    std::vector<std::string> exported;
    for (const auto& [symbols, strings] : sections_of(in, program, SHT_DYNSYM))
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            const auto symbol = read_at<Elf64_Sym>(in, symbols.sh_offset + at);
            if (symbol.st_shndx != SHN_UNDEF)
                exported.push_back(string_at(in, strings, symbol.st_name));
        }
    return exported;
}

std::vector<std::string> shipped_programs() {
    std::vector<std::string> programs;
    std::istringstream list(SLIK_LAZY_PROGRAMS);
    for (std::string program; std::getline(list, program, ':');) programs.push_back(program);
    return programs;
}

TEST(LazyPrograms, NoShippedProgramNamesALibraryItOpensWhenFirstCalled) {
    const auto programs = shipped_programs();
    ASSERT_FALSE(programs.empty());
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        const auto needed = needed_libraries(program);
        // The reader found the section: every program of ours needs the C library.
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
        for (const auto& library : needed)
            for (const char* lazy : {"libnetcdf", "libhdf5", "libcurl"})
                EXPECT_NE(library.rfind(lazy, 0), 0u) << library << " is loaded at start-up";
    }
}

// The stubs stay the program's own: were one exported, a library opened later (netCDF calling
// HDF5) would call the stub back instead of its own dependency.
TEST(LazyPrograms, NoShippedProgramExportsAStub) {
    for (const auto& program : shipped_programs()) {
        SCOPED_TRACE(program);
        for (const auto& symbol : exported_symbols(program)) {
            for (const char* prefix : {"nc_", "H5", "curl_"})
                EXPECT_NE(symbol.rfind(prefix, 0), 0u) << symbol << " is exported";
        }
    }
}

}  // namespace
