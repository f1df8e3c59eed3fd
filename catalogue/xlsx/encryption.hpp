#pragma once

// Password-protected Office Open XML documents (ECMA-376 document encryption): the zip
// package encrypted and wrapped, with the key material, in an OLE compound file.

#include "catalogue/xlsx/package.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slik::xlsx {

/// The work factor of the password hash in what this engine writes; Excel writes the same.
inline constexpr std::uint32_t kDefaultSpinCount = 100000;

/// The zip package inside an encrypted document. Reads agile encryption (AES with any of the
/// SHA hashes, its integrity checked) and standard encryption (AES with SHA-1).
/// EncryptedError for a wrong password, an encryption it cannot read or a damaged file.
/// FormatError for a compound file that holds no encrypted package (an old .xls, say).
std::string decrypt_package(std::string_view compound_file,
                            const std::optional<std::string>& password,
                            const PackageLimits& limits = {});

/// Encrypts a zip package with agile encryption (AES-256, SHA-512, integrity HMAC) under
/// fresh salts and a fresh key, as Excel does at every save with a password.
std::string encrypt_package(std::string_view package, const std::string& password,
                            std::uint32_t spin_count = kDefaultSpinCount);

}  // namespace slik::xlsx
