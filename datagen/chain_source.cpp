/*
 * Reads the chain table from JSON, checks it and turns it back into a table of index, columns and
 * data. The file path leads through parsing to chains_from_json, which gathers the rows by
 * position and ends with check_chains, so a caller gets a table only after the checks pass. Cells
 * stay as the text they were read as; they are mapped to step keys just for checking or when
 * chain_keys is called. An unreadable file raises MissingEntryError, while faulty content ends in
 * fail and so in ValueError.
 */
#include "datagen/chain_source.hpp"

#include "assessment/application_chains.hpp"
#include "common/errors.hpp"

#include <fstream>
#include <set>
#include <utility>

namespace slik::datagen {

namespace {

const std::set<std::string> application_keys = {"storten", "kant", "oever", "dijk", "weiland"};
const std::set<std::string> dredging_keys = {"graafmachine", "draadkraan", "snijkopzuiger",
                                             "tractor_pomp"};
const std::set<std::string> transport_keys = {"leiding", "as", "schip"};

[[noreturn]] void fail(const std::string& what) { throw ValueError("chain table: " + what); }

// An empty cell gives an empty string, so comparing it with a named key fails instead of needing a
// separate test.
std::string key_at(const ChainSource& c, std::size_t row, scoring::Stage stage) {
    const auto key = step_key(c.rows.at(row)[static_cast<std::size_t>(stage)]);
    return key.value_or("");
}

void check_chains(const ChainSource& c) {
    using scoring::Stage;
    // This test comes first because the checks below index rows 11 and 40 directly, without a
    // bounds check.
    if (c.rows.size() < 41) fail("the assessment reads row 40, so at least 41 rows are needed");
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        const auto keys = chain_keys(c.rows[r]);
        const auto where = "row " + std::to_string(r) + ": ";
        // Indexes 0 and 4 are baggeren and toepassing, which a chain must have; the three stages
        // between them may be empty.
        if (!keys[0] || !dredging_keys.count(*keys[0])) fail(where + "no dredging method");
        if (!keys[4] || !application_keys.count(*keys[4])) fail(where + "no application key");
        for (Stage s : {Stage::transport1, Stage::transport2}) {
            const auto& k = keys[static_cast<std::size_t>(s)];
            if (k && !transport_keys.count(*k)) fail(where + "\"" + *k + "\" is not a transport");
        }
        const auto& depot = keys[static_cast<std::size_t>(Stage::tussenstation)];
        if (depot && *depot != "doorgangsdepot") fail(where + "\"" + *depot + "\" is not a depot");
        // The rule works one way: a depot without a second transport passes.
        if (keys[static_cast<std::size_t>(Stage::transport2)] && !depot)
            fail(where + "a second transport needs a depot before it");
    }
    // These are positions in the table, so inserting or removing a row above one of them shifts
    // the chains and fails here.
    const std::pair<std::size_t, const char*> applications[] = {
        {8, "weiland"}, {9, "storten"}, {18, "kant"}, {22, "oever"}, {40, "dijk"}};
    for (const auto& [row, key] : applications)
        if (key_at(c, row, Stage::toepassing) != key)
            fail("row " + std::to_string(row) + " must be the chain of \"" + key + "\"");
    // The loop above compared mapped keys; this compares the stored text itself, so a cell that
    // merely maps to the key is not enough.
    if (c.rows[40][static_cast<std::size_t>(Stage::toepassing)] !=
        std::optional<std::string>("dijk"))
        fail("row 40 must store the key \"dijk\", which no display name maps to");
    if (c.rows[11][static_cast<std::size_t>(Stage::tussenstation)])
        fail(
            "row 11 must have an empty tussenstation: it is the bank chain's first transport, "
            "and the bank chain shows none");
}

}  // namespace

std::optional<std::string> step_key(const std::optional<std::string>& cell) {
    // The benchmark chains map their display names exactly as the assessment maps the user's.
    return assessment::map_step(cell);
}

std::array<scoring::StepKey, scoring::stage_count> chain_keys(const StoredChain& chain) {
    std::array<scoring::StepKey, scoring::stage_count> keys;
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = step_key(chain[i]);
    return keys;
}

ChainSource chains_from_json(const nlohmann::json& doc) {
    ChainSource c;
    try {
        const auto columns = doc.at("columns").get<std::vector<std::string>>();
        // The sizes are compared first because std::equal runs over the length of columns and
        // would read past stage_names if the file had more.
        if (columns.size() != scoring::stage_count ||
            !std::equal(columns.begin(), columns.end(), scoring::stage_names.begin()))
            fail("the columns must be baggeren, transport1, tussenstation, transport2, toepassing");
        for (const auto& row : doc.at("rows")) {
            // The number must equal the count of rows read so far: the third entry must say 2. A
            // gap, a duplicate or a swap is caught here, before it can move the rows that are
            // addressed by position.
            if (row.at("row").get<std::size_t>() != c.rows.size())
                fail("rows must be numbered 0, 1, 2, ... in order; found " + row.at("row").dump() +
                     " at position " + std::to_string(c.rows.size()));
            StoredChain chain;
            for (std::size_t i = 0; i < chain.size(); ++i) {
                // An empty cell must be written as null; leaving the stage out makes at() throw,
                // which becomes a ValueError below.
                const auto& cell = row.at(std::string(scoring::stage_names[i]));
                if (!cell.is_null()) chain[i] = cell.get<std::string>();
            }
            c.rows.push_back(std::move(chain));
            // A missing note is stored as empty text, which keeps notes the same length as rows.
            c.notes.push_back(row.value("note", ""));
        }
    } catch (const nlohmann::json::exception& e) {
        fail(e.what());
    }
    check_chains(c);
    return c;
}

ChainSource load_chains(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw MissingEntryError("chain table: cannot read " + file.string());
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        // Parse errors are caught here to add the file's path; content errors come from
        // chains_from_json, outside this try.
        fail(file.string() + ": " + e.what());
    }
    return chains_from_json(doc);
}

nlohmann::json chain_table_json(const ChainSource& c) {
    nlohmann::json index = nlohmann::json::array(), data = nlohmann::json::array();
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        // The index repeats the row numbers that reading enforced, counted from 0.
        index.push_back(r);
        nlohmann::json row = nlohmann::json::array();
        for (const auto& cell : c.rows[r]) {
            if (cell)
                row.push_back(*cell);
            else
                row.push_back(nullptr);
        }
        data.push_back(std::move(row));
    }
    std::vector<std::string> columns(scoring::stage_names.begin(), scoring::stage_names.end());
    return {{"index", std::move(index)}, {"columns", columns}, {"data", std::move(data)}};
}

}  // namespace slik::datagen
