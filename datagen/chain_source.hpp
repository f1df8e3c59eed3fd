#pragma once

// The chain template table as data/chains.json holds it.

#include "scoring/chain_table.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace slik::datagen {

/// One stored chain: a cell per stage, each a step display name, a step key or empty.
using StoredChain = std::array<std::optional<std::string>, scoring::stage_count>;

struct ChainSource {
    std::vector<StoredChain> rows;
    std::vector<std::string> notes;  ///< per row, often empty
};

/// Reads and checks the chain table. ValueError when the rows the assessment takes are
/// not as it needs them: at least 41 rows, row 9 landfill, row 18 bank, row 40 the key
/// "dijk", rows 8 and 22 the meadow-depot and bank-block chains, and row 11 without a
/// depot cell, since that cell is the bank chain's first transport.
ChainSource load_chains(const std::filesystem::path& file);
ChainSource chains_from_json(const nlohmann::json& document);

/// The display name → step key mapping of the chain assembly; any other text unchanged.
std::optional<std::string> step_key(const std::optional<std::string>& cell);

/// The stored chain with every cell mapped to its step key.
std::array<scoring::StepKey, scoring::stage_count> chain_keys(const StoredChain& chain);

/// The chain template table file, split orientation.
nlohmann::json chain_table_json(const ChainSource& chains);

}  // namespace slik::datagen
