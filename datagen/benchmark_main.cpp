// slik_datagen_benchmark: the fourteen benchmark datasets.
//
//   slik_datagen_benchmark DATA_DIR OUTPUT_DIR [--grid shipped|large] [--threads N]
//
// "large" is the grid of more than ten million scenarios per variant for performance work.

#include "scoring/benchmark_loading.hpp"
#include "datagen/benchmark_generator.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

// Returns 0 on success, 1 when loading or generating throws, and 2 for a wrong number of
// positional arguments.
int main(int argc, char** argv) {
    std::string grid_name = "shipped";
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, falls through to the positional arguments, so
        // "data out --threads" counts three of them and prints the usage. atoi gives 0 for text
        // that is no number, which becomes 1 thread, as does a negative number.
        if (arg == "--grid" && i + 1 < argc)
            grid_name = argv[++i];
        else if (arg == "--threads" && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: %s DATA_DIR OUTPUT_DIR [--grid shipped|large] [--threads N]\n",
                     argv[0]);
        return 2;
    }
    try {
        using namespace slik::datagen;
        const std::filesystem::path data = positional[0], out = positional[1];
        const auto catalogue = load_catalogue(data / "catalogue.json");
        const auto chains = load_chains(data / "chains.json");
        // Loaded after the catalogue and the chains, because their sizes set the length of the two
        // index axes.
        auto grid = load_grid(data / "benchmark_grid.json", grid_name, chains.rows.size(),
                              catalogue.parameter_sets.size());
        const auto inputs = benchmark_inputs(catalogue, chains, std::move(grid));
        // Both variants use the same inputs, which are only read. An error in the first ends the
        // run before the second starts.
        for (bool emissions : {true, false}) {
            const auto r = write_benchmark_variant(
                inputs, out, std::string(slik::scoring::data_version_date), emissions, threads);
            std::printf(
                "benchmark %s grid, emissions_from_sed %s: %zu scenarios, evaluated in "
                "%.2f s, written in %.2f s on %u threads\n",
                grid_name.c_str(), emissions ? "True" : "False", r.scenarios, r.evaluate_seconds,
                r.write_seconds, threads);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slik_datagen_benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
