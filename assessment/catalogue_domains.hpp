#pragma once

// What each catalogue parameter can mean at all: its domain (a layer thickness above 0, a
// share from 0 to 100 %, a score from 0 to 10), as the program directory ships it beside
// the ranges of the catalogue values. A value outside its domain is never scored.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::assessment {

/// The values a parameter may take: finite, and within the bounds that are given.
struct ValueDomain {
    std::string parameter;
    std::optional<double> minimum;
    bool minimum_included = true;
    std::optional<double> maximum;
    bool maximum_included = true;
    std::string unit;

    bool contains(double value) const;
    /// The domain in Dutch, for messages: "groter dan 0", "van 0 tot en met 100",
    /// "0 of meer", "van -100 tot 100" (and "een eindig getal" without bounds).
    std::string description() const;
    /// The nearest value inside the domain (for an open bound, the nearest double inside).
    double clamp(double value) const;
};

struct CatalogueDomains {
    std::vector<ValueDomain> domains;
    /// By parameter name as column A of the variables workbook names it; nullptr when absent.
    const ValueDomain* find(std::string_view parameter) const;
};

/// "<version_date>_domeinen.json"
std::string catalogue_domains_file_name(std::string_view version_date);
/// The file in a program directory's benchmark folder, matched without regard to case.
std::filesystem::path catalogue_domains_path(const std::filesystem::path& program_dir,
                                             std::string_view version_date);

/// The column names of the stored table, in order; an absent bound is null.
inline constexpr std::string_view domain_columns[] = {
    "parameter", "ondergrens", "ondergrens_inbegrepen", "bovengrens", "bovengrens_inbegrepen",
    "eenheid"};

/// Parses the table in the split orientation. MissingEntryError in Dutch naming `file_name`
/// and the row that cannot be used.
CatalogueDomains parse_catalogue_domains(std::string_view json, std::string_view file_name);
/// Reads and parses the file. MissingEntryError naming it when it is missing or unreadable.
CatalogueDomains load_catalogue_domains(const std::filesystem::path& file);

}  // namespace slik::assessment
