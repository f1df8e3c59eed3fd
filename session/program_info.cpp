/*
 * Identifies the program by its version and the workbooks by a SHA-256 of their bytes. The
 * fingerprints look up each workbook in the program folder, read it whole and hash it in memory. A
 * workbook that is not found or not read yields no hash, whereas a failing digest throws.
 */
#include "session/program_info.hpp"

#include "catalogue/variables_reader.hpp"
#include "catalogue/xlsx/package.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include "common/errors.hpp"

namespace slik::session {

std::string_view program_version() { return SLIK_PROGRAM_VERSION; }

std::string sha256_of(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // The checks run in order and stop at the first failure; the context is freed on the throw as
    // well.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        throw MissingEntryError("SHA-256 kon niet worden berekend (OpenSSL)");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    // High half first: byte 0xA3 becomes "a3", so the 32 digest bytes give 64 lowercase
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& file) {
    // No larger workbook is ever opened.
    std::string why_not;
    const auto bytes = read_whole_file(file, xlsx::PackageLimits{}.max_file_bytes, why_not);
    // The reason in why_not is dropped; callers see only that there is no hash.
    if (!bytes) return std::nullopt;
    return sha256_of(*bytes);
}

std::vector<WorkbookFingerprint> workbook_fingerprints(const std::filesystem::path& program_dir) {
    std::vector<WorkbookFingerprint> out;
    for (const char* name : {catalogue::kCatalogueEditCopy, catalogue::kVariablesWorkbook}) {
        // The entry is added even without a file, so the result keeps both names in this order,
        // spelled as the constants and not as on disk.
        WorkbookFingerprint f{name, std::nullopt};
        if (const auto path = find_file_ignoring_case(program_dir, name))
            f.sha256 = sha256_of_file(*path);
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace slik::session
