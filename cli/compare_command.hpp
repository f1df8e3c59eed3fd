#pragma once

// slikwijzer-cli compare: two to four saved assessments or answers files side by side, each
// scored afresh as `assess` scores it alone.

#include "cli/assess_command.hpp"
#include "session/assessment_comparison.hpp"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace slik::cli {

struct CompareArguments {
    std::vector<std::string> files;
    OutputFormat format = OutputFormat::json;
    std::optional<std::filesystem::path> out;
    std::optional<std::filesystem::path> program_dir;
    bool help = false;
};

/// The usage line of compare, for --help.
std::string compare_usage_text();

/// Parses the arguments after "compare". UsageError when they do not fit: fewer than two or
/// more than four files, an unknown option, a format other than json, csv or xlsx, xlsx
/// without --out.
CompareArguments parse_compare_arguments(const std::vector<std::string>& args);

/// Reads one argument of compare as a variant: a saved assessment with its settings, or an
/// answers file (one JSON object) with the settings a run without flags has. UsageError
/// naming the file when it cannot be used.
session::ComparedVariant read_variant(const std::string& file);

/// Scores every variant as `assess` alone would, with the catalogue of `program_dir`, and
/// compares them. Throws as scoring does, the variant's name in the message.
session::Comparison compare_variants(std::vector<session::ComparedVariant> variants,
                                     const std::filesystem::path& program_dir);
/// compare_variants of the files read by read_variant.
session::Comparison compare_files(const std::vector<std::string>& files,
                                  const std::filesystem::path& program_dir);

/// The comparison as compare prints it with --format json.
std::string comparison_json(const session::Comparison& comparison);

/// Runs compare: parses, scores, writes to `out` or --out. Returns the exit status.
int run_compare(const std::vector<std::string>& args, const std::filesystem::path& self,
                std::ostream& out, std::ostream& err);

}  // namespace slik::cli
