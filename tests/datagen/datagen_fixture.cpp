/*
 * Loads the committed data, writes the tables the assessment reads, and runs outside programs for
 * the datagen tests. The writers reload the shipped sources on each call, so tests share no state
 * here. Commands go through the shell, so paths have to pass through the quoting helper before
 * they are joined into one.
 */
#include "tests/datagen/datagen_fixture.hpp"

#include "datagen/output_file.hpp"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace slik::test {

std::filesystem::path data_dir() { return std::filesystem::path(SLIK_SOURCE_DIR) / "data"; }

datagen::Catalogue shipped_catalogue() {
    return datagen::load_catalogue(data_dir() / "catalogue.json");
}

datagen::ChainSource shipped_chains() { return datagen::load_chains(data_dir() / "chains.json"); }

// The two empty axes are filled by position, so a chain or set number equals its index. The fixed
// axes give 2*3*2*2 = 24 points per pair: 41 chains and 3 sets make 2952.
datagen::ScenarioGrid small_grid(std::size_t chain_count, std::size_t par_count) {
    datagen::ScenarioGrid g;
    g.axes = {
        std::vector<double>{2, 10}, {7.5}, {1200}, {}, {0.05, 1, 3}, {0, 12}, {5}, {}, {0, 60}};
    for (std::size_t i = 0; i < chain_count; ++i)
        g.axes[datagen::chain_idx].push_back(static_cast<double>(i));
    for (std::size_t i = 0; i < par_count; ++i)
        g.axes[datagen::par_idx].push_back(static_cast<double>(i));
    return g;
}

void write_tables(const std::filesystem::path& program_dir) {
    const auto dir = program_dir / "Local_scripts" / "Benchmarks";
    datagen::write_text_file(dir / "20210618_ref_scens.json",
                             datagen::reference_tables(shipped_catalogue()).dump());
    datagen::write_text_file(dir / "20210618_df_ketens.json",
                             datagen::chain_table_json(shipped_chains()).dump());
}

CommandResult run_command(const std::string& command) {
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1, as does a failed popen.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string shell_quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // it's becomes 'it'\''s': close the quote, add an escaped one, reopen.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace slik::test
