/*
 * Opens password-protected workbook packages and writes new ones. decrypt_package takes the
 * EncryptionInfo and EncryptedPackage streams out of the compound file and picks agile or standard
 * decryption by the version at the start of the first. Both derive a key from the password with
 * password_hash, prove the password against a stored verifier, and only then decrypt the package
 * and cut it to its recorded length. encrypt_package writes the agile form with AES-256 and
 * SHA-512, using the same helpers so that decrypt_agile can mirror each step. Failures are thrown
 * as FormatError or EncryptedError.
 */
#include "catalogue/xlsx/encryption.hpp"

#include "catalogue/xlsx/cell.hpp"
#include "catalogue/xlsx/compound_file.hpp"
#include "catalogue/xlsx/workbook_data.hpp"
#include "common/diagnostic_log.hpp"
#include "common/settings.hpp"
#include "common/utf8.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace slik::xlsx {

using Reason = EncryptedError::Reason;

namespace {

// The detail appears only in the unsupported and damaged messages. The damaged case leaves the
// switch and takes the final return.
std::string encrypted_message(Reason reason, const std::string& detail,
                              const std::string& workbook) {
    const std::string book = workbook.empty() ? "De werkmap" : "De werkmap \"" + workbook + "\"";
    const std::string variable(workbook_password_variable);
    switch (reason) {
    case Reason::no_password:
        return book +
               " is met een wachtwoord beveiligd. Zet het wachtwoord in de omgevingsvariabele " +
               variable + " en probeer het opnieuw.";
    case Reason::wrong_password:
        return book +
               " is met een wachtwoord beveiligd en het wachtwoord in de omgevingsvariabele " +
               variable +
               " opent haar niet. Zet daar het wachtwoord van deze werkmap en probeer het "
               "opnieuw.";
    case Reason::unsupported:
        return book + " is beveiligd op een manier die Slikwijzer niet kan openen (" + detail +
               "). Sla haar in Excel opnieuw op met een wachtwoord en probeer het opnieuw.";
    case Reason::damaged: break;
    }
    return book + " is met een wachtwoord beveiligd, maar beschadigd (" + detail + ").";
}

}  // namespace

// The base class is initialised first, so the message is built from detail before detail is moved
// into its member.
EncryptedError::EncryptedError(Reason reason, std::string detail, std::string workbook)
    : FormatError(encrypted_message(reason, detail, workbook)),
      reason_(reason),
      detail_(std::move(detail)) {}

namespace {

using Bytes = std::string;

[[noreturn]] void damaged(const std::string& detail) {
    throw EncryptedError(Reason::damaged, detail);
}
[[noreturn]] void unsupported(const std::string& detail) {
    throw EncryptedError(Reason::unsupported, detail);
}
// A refusal by OpenSSL is reported as unsupported protection, not as a wrong password or a damaged
// file.
[[noreturn]] void crypto_failure(const char* what) {
    throw EncryptedError(Reason::unsupported, std::string("OpenSSL weigert ") + what);
}

const unsigned char* bytes_of(std::string_view b) {
    return reinterpret_cast<const unsigned char*>(b.data());
}
unsigned char* bytes_of(Bytes& b) { return reinterpret_cast<unsigned char*>(b.data()); }

// Reads four bytes, lowest first: 04 00 00 00 gives 4. The bounds test subtracts only after at is
// known to be within the data, so it cannot wrap around. The callers lean on this check for short
// input.
std::uint32_t le32(std::string_view b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) damaged("de sleutelgegevens zijn afgebroken");
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2) damaged("de sleutelgegevens zijn afgebroken");
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint64_t le64(std::string_view b, std::size_t at) {
    return le32(b, at) | (std::uint64_t{le32(b, at + 4)} << 32);
}
// Appends the low width bytes of v, lowest first: 0x1234 with width 2 appends 34 12.
void put_le(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

Bytes random_bytes(std::size_t n) {
    Bytes out(n, '\0');
    if (RAND_bytes(bytes_of(out), static_cast<int>(n)) != 1) crypto_failure("willekeurige bytes");
    return out;
}

// ---- hashing and the AES cipher -----------------------------------------------------------

class Digest {
public:
    // A constructor that throws never reaches the destructor, so whichever of the two handles was
    // obtained is released here first.
    explicit Digest(const char* name)
        : md_(EVP_MD_fetch(nullptr, name, nullptr)), ctx_(EVP_MD_CTX_new()) {
        if (!md_ || !ctx_) {
            release();
            crypto_failure("de hashfunctie");
        }
    }
    ~Digest() { release(); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    std::size_t size() const { return static_cast<std::size_t>(EVP_MD_get_size(md_)); }
    const EVP_MD* md() const { return md_; }

    // Hashes a followed by b into out, which must have room for size() bytes. Both inputs are
    // consumed before the result is written, so out may point into a, as password_hash does.
    void hash_into(std::string_view a, std::string_view b, unsigned char* out) {
        unsigned int n = 0;
        if (EVP_DigestInit_ex2(ctx_, md_, nullptr) != 1 ||
            EVP_DigestUpdate(ctx_, a.data(), a.size()) != 1 ||
            (!b.empty() && EVP_DigestUpdate(ctx_, b.data(), b.size()) != 1) ||
            EVP_DigestFinal_ex(ctx_, out, &n) != 1)
            crypto_failure("de hashfunctie");
    }
    Bytes operator()(std::string_view a, std::string_view b = {}) {
        Bytes out(size(), '\0');
        hash_into(a, b, bytes_of(out));
        return out;
    }

private:
    void release() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

enum class Mode { cbc, ecb };

// The key length alone picks the AES variant; a length other than 16, 24 or 32 bytes is refused.
const EVP_CIPHER* aes(std::size_t key_bytes, Mode mode) {
    switch (key_bytes) {
    case 16: return mode == Mode::cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return mode == Mode::cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return mode == Mode::cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: unsupported("een AES-sleutel van " + std::to_string(key_bytes * 8) + " bits");
    }
}

constexpr std::size_t kAesBlock = 16;

// Whole blocks only, without padding: the streams carry their own lengths.
Bytes cipher(bool encrypt, Mode mode, std::string_view key, std::string_view iv,
             std::string_view data) {
    if (data.size() % kAesBlock != 0) damaged("versleutelde gegevens zijn geen hele blokken");
    // OpenSSL takes the vector as a bare pointer and reads a full block from it, so its length has
    // to be checked here.
    if (mode == Mode::cbc && iv.size() != kAesBlock)
        damaged("een beginvector heeft de verkeerde lengte");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // One spare block of room for the output; the resize below cuts it to what was really written.
    Bytes out(data.size() + kAesBlock, '\0');
    int n = 0;
    int tail = 0;
    // ECB takes no vector. Padding is switched off after the init and before any data goes in;
    // otherwise decryption would hold back the last block and try to strip padding from it.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), aes(key.size(), mode), nullptr, bytes_of(key),
                          mode == Mode::cbc ? bytes_of(iv) : nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), bytes_of(out), &n, bytes_of(data),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), bytes_of(out) + n, &tail) != 1)
        crypto_failure("AES");
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

Bytes padded_to_blocks(Bytes b) {
    // Rounds up to a multiple of 16 with zero bytes: 17 becomes 32, while 16 and 0 stay as they
    // are.
    b.resize((b.size() + kAesBlock - 1) / kAesBlock * kAesBlock, '\0');
    return b;
}

// Truncated, or filled with 0x36, to the length a key or a vector needs.
Bytes fitted(Bytes b, std::size_t n) {
    // A 20-byte SHA-1 hash fitted to a 32-byte key gains 12 filler bytes; a 64-byte SHA-512 hash
    // fitted to a vector keeps its first 16.
    b.resize(n, '\x36');
    return b;
}

// The password is hashed as UTF-16 with the low byte first, without byte order mark or terminator:
// "A" gives 41 00.
Bytes utf16le(const std::string& text) {
    const auto units = utf16_units(text);
    // The password cannot be what the workbook was protected with.
    if (!units) throw EncryptedError(Reason::wrong_password);
    Bytes out;
    for (const char16_t unit : *units) put_le(out, unit, 2);
    return out;
}

// H(salt + password), then spin_count rounds of H(round + hash).
Bytes password_hash(Digest& h, std::string_view salt, const std::string& password,
                    std::uint32_t spin_count) {
    const Bytes first = h(salt, utf16le(password));
    // One buffer serves all rounds: the round number in the first 4 bytes, the running hash behind
    // it. Each round overwrites the hash in place, so the loop allocates nothing however high the
    // count is.
    Bytes round(4 + first.size(), '\0');
    std::memcpy(round.data() + 4, first.data(), first.size());
    unsigned char* hash = bytes_of(round) + 4;
    for (std::uint32_t i = 0; i < spin_count; ++i) {
        // The round number goes in lowest byte first and starts at 0, so round 258 is written as
        // 02 01 00 00.
        for (int b = 0; b < 4; ++b)
            round[static_cast<std::size_t>(b)] = static_cast<char>((i >> (8 * b)) & 0xFF);
        h.hash_into(round, {}, hash);
    }
    // Drops the round number and returns the bare hash; with a spin count of 0 that is the first
    // hash.
    return round.substr(4);
}

// ---- agile encryption ----------------------------------------------------------------------

constexpr const char* kPasswordEncryptor =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// A multiple of the AES block, so only the last segment of a package can need padding. Encryption
// and decryption must cut at the same places, because each segment has a vector of its own.
constexpr std::size_t kSegment = 4096;

// The block keys that set the three password-derived keys and two vectors apart.
constexpr unsigned char kVerifierInputBlock[] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr unsigned char kVerifierValueBlock[] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr unsigned char kKeyValueBlock[] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
// This block key and the next are hashed with the keyData salt to give vectors; the three above
// are hashed with the password hash to give keys.
constexpr unsigned char kHmacKeyBlock[] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr unsigned char kHmacValueBlock[] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

// Taking the array by reference keeps its length in the type, so sizeof yields 8 and zero bytes
// inside do not end the view.
std::string_view block(const unsigned char (&b)[8]) {
    return {reinterpret_cast<const char*>(b), sizeof b};
}

Bytes base64_decode(const char* text) { return slik::base64_decode(text); }

std::string base64_encode(std::string_view b) { return slik::base64_encode(b); }

// Translates the hash name in the XML to the name OpenSSL is asked for, ignoring case. Null means
// the hash is not supported, and the caller must test for it.
const char* openssl_hash_name(std::string_view agile_name) {
    static constexpr std::pair<const char*, const char*> names[] = {
        {"SHA1", "SHA1"}, {"SHA256", "SHA256"}, {"SHA384", "SHA384"}, {"SHA512", "SHA512"}};
    for (const auto& [agile, openssl] : names)
        if (equals_ignoring_case(agile_name, agile)) return openssl;
    return nullptr;
}

// The cipher and hash parameters shared by keyData and a password key encryptor.
struct AgileParameters {
    const char* hash = nullptr;
    std::size_t key_bytes = 0;
    std::size_t hash_size = 0;
    Bytes salt;
};

// Reads a whole number from 0 to max. A missing attribute and an invalid one both count as damage;
// a value such as 16.5 fails because it differs from its truncated 16.
std::size_t number_attribute(pugi::xml_node node, const char* name, std::size_t max) {
    const pugi::xml_attribute a = detail::attribute(node, name);
    if (!a) damaged(std::string("het kenmerk ") + name + " ontbreekt");
    const auto v = detail::parse_number(a.value());
    if (!v || *v < 0 || *v > static_cast<double>(max) ||
        *v != static_cast<double>(static_cast<std::size_t>(*v)))
        damaged(std::string("het kenmerk ") + name + " is geen geldig getal");
    return static_cast<std::size_t>(*v);
}

// Reads and checks one set of parameters; anything but AES in CBC mode with 16-byte blocks and a
// listed hash is refused. The hash size is only read here: decrypt_agile compares it with the real
// digest.
AgileParameters agile_parameters(pugi::xml_node node) {
    AgileParameters p;
    const std::string cipher_name = detail::attribute(node, "cipherAlgorithm").value();
    if (!equals_ignoring_case(cipher_name, "AES")) unsupported("versleuteling " + cipher_name);
    const std::string chaining = detail::attribute(node, "cipherChaining").value();
    if (!equals_ignoring_case(chaining, "ChainingModeCBC")) unsupported("ketening " + chaining);
    if (number_attribute(node, "blockSize", 1024) != kAesBlock)
        unsupported("een blokgrootte anders dan 16");
    const std::size_t bits = number_attribute(node, "keyBits", 4096);
    if (bits != 128 && bits != 192 && bits != 256)
        unsupported("een AES-sleutel van " + std::to_string(bits) + " bits");
    // Attributes count bits and the cipher counts bytes: 256 becomes 32.
    p.key_bytes = bits / 8;
    const std::string hash_name = detail::attribute(node, "hashAlgorithm").value();
    p.hash = openssl_hash_name(hash_name);
    if (!p.hash) unsupported("hashfunctie " + hash_name);
    p.hash_size = number_attribute(node, "hashSize", 1024);
    p.salt = base64_decode(detail::attribute(node, "saltValue").value());
    const std::size_t salt_size = number_attribute(node, "saltSize", 65536);
    // The decoded salt must have exactly the declared length, and an empty one is refused.
    if (p.salt.size() != salt_size || salt_size == 0) damaged("de lengte van een zout klopt niet");
    return p;
}

// The vector of a segment is the hash of the data salt and the segment number in 4 bytes, cut to
// 16. Segment 1 hashes the salt followed by 01 00 00 00. Both directions call this, so a change
// here makes existing files unreadable.
Bytes package_segment_iv(Digest& h, const AgileParameters& data, std::uint32_t segment) {
    Bytes index;
    put_le(index, segment, 4);
    return fitted(h(data.salt, index), kAesBlock);
}

// Works in a fixed order: parse the parameters, derive the password keys, prove the password,
// unwrap the package key, verify the checksum over the whole encrypted stream, and decrypt last.
// The xml argument starts after the 8-byte version header.
Bytes decrypt_agile(std::string_view xml, std::string_view encrypted, const std::string& password,
                    const PackageLimits& limits) {
    std::unique_ptr<pugi::xml_document> doc;
    // The parser's own error is turned into one with a Dutch message for the user.
    try {
        doc = detail::parse_xml(std::string(xml), "EncryptionInfo");
    } catch (const FormatError&) {
        damaged("de sleutelgegevens zijn geen geldige XML");
    }
    const pugi::xml_node root = doc->document_element();
    const pugi::xml_node key_data = detail::child(root, "keyData");
    if (!key_data) damaged("de sleutelgegevens missen keyData");
    pugi::xml_node encrypted_key;
    // A package can list several encryptors, such as certificates. The first one with the password
    // URI is used and the rest are passed over.
    detail::each_child(detail::child(root, "keyEncryptors"), "keyEncryptor", [&](pugi::xml_node e) {
        if (!encrypted_key &&
            std::string_view(detail::attribute(e, "uri").value()) == kPasswordEncryptor)
            encrypted_key = detail::child(e, "encryptedKey");
    });
    if (!encrypted_key) unsupported("een sleutel die niet met een wachtwoord is beveiligd");

    const AgileParameters data = agile_parameters(key_data);
    const AgileParameters pass = agile_parameters(encrypted_key);
    const std::size_t spin_count =
        number_attribute(encrypted_key, "spinCount", std::numeric_limits<std::uint32_t>::max());
    // The count comes from the file and sets how long the hashing takes, so it is bounded before
    // the first round.
    if (spin_count > limits.max_spin_count)
        unsupported("meer dan " + std::to_string(limits.max_spin_count) + " hashrondes");

    Digest ph(pass.hash);
    // The declared size must equal that of the digest itself, since a mismatch means the
    // parameters contradict each other.
    if (ph.size() != pass.hash_size) damaged("de lengte van een hash klopt niet");
    const Bytes hash =
        password_hash(ph, pass.salt, password, static_cast<std::uint32_t>(spin_count));
    // Hashes the password hash with a block key and fits the result to the key length, so one slow
    // derivation yields three different keys.
    const auto key_for = [&](const unsigned char(&b)[8]) {
        return fitted(ph(hash, block(b)), pass.key_bytes);
    };
    // The password salt doubles as the vector for the three values below, cut or filled to 16
    // bytes.
    const Bytes iv = fitted(pass.salt, kAesBlock);
    const auto decoded = [&](const char* name) {
        return base64_decode(detail::attribute(encrypted_key, name).value());
    };
    // The stored value comes in whole blocks; the cut to the salt length drops the filler when the
    // salt is not a multiple of 16.
    const Bytes verifier_input = cipher(false, Mode::cbc, key_for(kVerifierInputBlock), iv,
                                        decoded("encryptedVerifierHashInput"))
                                     .substr(0, pass.salt.size());
    const Bytes verifier_hash = cipher(false, Mode::cbc, key_for(kVerifierValueBlock), iv,
                                       decoded("encryptedVerifierHashValue"));
    const Bytes expected = ph(verifier_input);
    // The password is right when the hash of the verifier input equals the stored hash. Only the
    // digest's length is compared because the stored one is padded: 20 bytes of SHA-1 take up 32.
    // This precedes the unwrapping below, so a wrong password is not reported as damage.
    if (verifier_hash.size() < expected.size() ||
        CRYPTO_memcmp(verifier_hash.data(), expected.data(), expected.size()) != 0)
        throw EncryptedError(Reason::wrong_password);
    const Bytes key =
        cipher(false, Mode::cbc, key_for(kKeyValueBlock), iv, decoded("encryptedKeyValue"));
    if (key.size() < data.key_bytes) damaged("de sleutel is te kort");
    // The unwrapped value can carry block padding, so only the declared key length is kept.
    const Bytes secret = key.substr(0, data.key_bytes);

    Digest dh(data.hash);
    if (dh.size() != data.hash_size) damaged("de lengte van een hash klopt niet");
    const pugi::xml_node integrity = detail::child(root, "dataIntegrity");
    if (!integrity) damaged("de controlewaarde ontbreekt");
    const Bytes hmac_key =
        cipher(false, Mode::cbc, secret, fitted(dh(data.salt, block(kHmacKeyBlock)), kAesBlock),
               base64_decode(detail::attribute(integrity, "encryptedHmacKey").value()));
    const Bytes hmac_value =
        cipher(false, Mode::cbc, secret, fitted(dh(data.salt, block(kHmacValueBlock)), kAesBlock),
               base64_decode(detail::attribute(integrity, "encryptedHmacValue").value()));
    // The HMAC call below reads hash_size bytes from the key, so a shorter one must be refused
    // first.
    if (hmac_key.size() < data.hash_size || hmac_value.size() < data.hash_size)
        damaged("de controlewaarde is te kort");
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_size = 0;
    // The checksum covers the entire stream, including the 8 length bytes in front, and is checked
    // before any of it is decrypted.
    if (!HMAC(dh.md(), hmac_key.data(), static_cast<int>(data.hash_size), bytes_of(encrypted),
              encrypted.size(), mac, &mac_size))
        crypto_failure("HMAC");
    if (mac_size != data.hash_size || CRYPTO_memcmp(mac, hmac_value.data(), mac_size) != 0)
        damaged("de gegevens kloppen niet met hun controlewaarde");

    // le64 throws on fewer than 8 bytes, so the substr below cannot start past the end.
    const std::uint64_t size = le64(encrypted, 0);
    const std::string_view body = encrypted.substr(8);
    // The stream may be longer than the package because of padding, but never shorter.
    if (size > body.size() || size > limits.max_file_bytes)
        damaged("de opgegeven lengte van het pakket klopt niet");
    Bytes plain;
    plain.reserve(body.size());
    // The recorded size, not the stream length, ends the loop. For 5000 bytes it runs at 0 and
    // 4096; the second piece holds 904 real bytes in at least 912 encrypted ones, and the resize
    // below drops the excess.
    for (std::size_t at = 0, segment = 0; at < size; at += kSegment, ++segment) {
        const std::string_view piece = body.substr(at, kSegment);
        plain += cipher(false, Mode::cbc, secret,
                        package_segment_iv(dh, data, static_cast<std::uint32_t>(segment)), piece);
    }
    plain.resize(static_cast<std::size_t>(size));
    return plain;
}

// ---- standard encryption -------------------------------------------------------------------

constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagAes = 0x20;

// Here the parameters are fixed binary fields instead of XML, the key comes from SHA-1, and AES
// runs in ECB mode without vectors. The password is checked before the package is touched.
Bytes decrypt_standard(std::string_view info, std::string_view encrypted,
                       const std::string& password, const PackageLimits& limits) {
    const std::uint32_t flags = le32(info, 4);
    const std::uint32_t header_size = le32(info, 8);
    // Reading the size at offset 8 has already proved that info holds 12 bytes, so the subtraction
    // cannot wrap. The 32 bytes cover the header fields read below.
    if (header_size < 32 || header_size > info.size() - 12)
        damaged("de kop van de sleutelgegevens klopt niet");
    const std::string_view header = info.substr(12, header_size);
    const std::uint32_t algorithm = le32(header, 8);
    const std::uint32_t hash_algorithm = le32(header, 12);
    const std::uint32_t key_bits = le32(header, 16);
    if (!(flags & kFlagAes) || !(flags & kFlagCryptoApi)) unsupported("RC4-versleuteling");
    // Each algorithm number is accepted only with its own key length; 0 leaves the algorithm open
    // and passes only with 128 bits.
    const bool known_aes =
        (algorithm == 0x660E && key_bits == 128) || (algorithm == 0x660F && key_bits == 192) ||
        (algorithm == 0x6610 && key_bits == 256) || (algorithm == 0 && key_bits == 128);
    if (!known_aes)
        unsupported("algoritme " + std::to_string(algorithm) + " met " + std::to_string(key_bits) +
                    " bits");
    if (hash_algorithm != 0x8004 && hash_algorithm != 0)
        unsupported("hashfunctie " + std::to_string(hash_algorithm));

    const std::string_view verifier = info.substr(12 + header_size);
    const std::uint32_t salt_size = le32(verifier, 0);
    // The layout is 4 bytes of salt size, 16 of salt, 16 of verifier, 4 of hash size and 32 of
    // encrypted hash, 72 in all. This test is what allows the fixed offsets 4, 20, 36 and 40
    // below.
    if (salt_size != 16 || verifier.size() < 4 + 16 + 16 + 4 + 32)
        damaged("de controlegegevens van het wachtwoord zijn afgebroken");
    const std::string_view salt = verifier.substr(4, 16);
    const std::string_view encrypted_verifier = verifier.substr(20, 16);
    const std::uint32_t verifier_hash_size = le32(verifier, 36);
    const std::string_view encrypted_verifier_hash = verifier.substr(40, 32);
    // 20 is the length of a SHA-1 hash; encrypted in whole blocks it fills the 32 bytes taken
    // above.
    if (verifier_hash_size != 20) damaged("de controlegegevens van het wachtwoord kloppen niet");

    // The rounds are fixed for this form and not read from the file, yet the caller's limit still
    // applies.
    constexpr std::uint32_t kStandardSpinCount = 50000;
    if (kStandardSpinCount > limits.max_spin_count)
        unsupported("meer dan " + std::to_string(limits.max_spin_count) + " hashrondes");
    Digest sha1("SHA1");
    const Bytes hash = password_hash(sha1, salt, password, kStandardSpinCount);
    // The final hash mixes in a block number, here 0, as 4 bytes.
    Bytes zero;
    put_le(zero, 0, 4);
    const Bytes final_hash = sha1(hash, zero);
    // Each 64-byte pad has the 20 hash bytes XORed into its start and is then hashed. The two
    // results together give 40 bytes, enough for a key of 16, 24 or 32, which one 20-byte hash
    // would not be for the longer two.
    Bytes inner(64, '\x36');
    Bytes outer(64, '\x5c');
    for (std::size_t i = 0; i < final_hash.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ final_hash[i]);
        outer[i] = static_cast<char>(outer[i] ^ final_hash[i]);
    }
    const Bytes key = (sha1(inner) + sha1(outer)).substr(0, key_bits / 8);

    const Bytes plain_verifier = cipher(false, Mode::ecb, key, {}, encrypted_verifier);
    const Bytes plain_hash = cipher(false, Mode::ecb, key, {}, encrypted_verifier_hash);
    const Bytes expected = sha1(plain_verifier);
    // Compares the 20 bytes of the digest and ignores the 12 that pad the stored hash.
    if (CRYPTO_memcmp(plain_hash.data(), expected.data(), expected.size()) != 0)
        throw EncryptedError(Reason::wrong_password);

    const std::uint64_t size = le64(encrypted, 0);
    std::string_view body = encrypted.substr(8);
    if (size > body.size() || size > limits.max_file_bytes)
        damaged("de opgegeven lengte van het pakket klopt niet");
    // Writers pad the stream beyond the last whole block of the package.
    body = body.substr(0, (static_cast<std::size_t>(size) + kAesBlock - 1) / kAesBlock * kAesBlock);
    if (body.size() < size) damaged("het pakket is afgebroken");
    // For a size of 100 the body was cut to 112 bytes; if the stream ended between those two,
    // cipher refuses it as broken blocks. The resize then drops the last 12.
    Bytes plain = cipher(false, Mode::ecb, key, {}, body);
    plain.resize(static_cast<std::size_t>(size));
    return plain;
}

// ---- the data spaces Excel expects beside an encrypted package -------------------------------

void put_unicode(Bytes& out, std::string_view ascii) {
    // The prefix counts the bytes of the text without the padding. "StrongEncryptionDataSpace" has
    // 25 characters, so the prefix is 50 and two zero bytes follow. Padding goes by the total size
    // of out, so the buffer must have started on a multiple of 4. Each char becomes one unit,
    // which holds for ASCII only.
    put_le(out, ascii.size() * 2, 4);
    for (char c : ascii) put_le(out, static_cast<unsigned char>(c), 2);
    while (out.size() % 4) out.push_back('\0');
}

// Builds the fixed storage that tells Excel how the package is protected: the map ties the
// EncryptedPackage stream to a data space, the data space names a transform, and the transform's
// description sits under TransformInfo. The names must match across these parts, or the chain from
// stream to transform breaks.
compound::Entry data_spaces() {
    Bytes version;
    put_unicode(version, "Microsoft.Container.DataSpaces");
    // Three version numbers of 1.0, each a 2-byte major and a 2-byte minor.
    for (int i = 0; i < 3; ++i) {
        put_le(version, 1, 2);
        put_le(version, 0, 2);
    }

    // Built apart because the length that goes before it has to be known first.
    Bytes entry;
    put_le(entry, 1, 4);  // one reference component
    put_le(entry, 0, 4);  // a stream
    put_unicode(entry, "EncryptedPackage");
    put_unicode(entry, "StrongEncryptionDataSpace");
    Bytes map;
    // The length of this header, 8 bytes, and then the number of entries, 1.
    put_le(map, 8, 4);
    put_le(map, 1, 4);
    // The length counts its own 4 bytes: the entry is 100 bytes long, so 104 is written.
    put_le(map, entry.size() + 4, 4);
    map += entry;

    Bytes definition;
    // Again an 8-byte header and a count of one, followed by the name of the transform.
    put_le(definition, 8, 4);
    put_le(definition, 1, 4);
    put_unicode(definition, "StrongEncryptionTransform");

    Bytes id;
    put_le(id, 1, 4);  // transform type
    put_unicode(id, "{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}");
    Bytes primary;
    // Counts itself as well: 84 bytes of id give 88.
    put_le(primary, id.size() + 4, 4);
    primary += id;
    put_unicode(primary, "Microsoft.Container.EncryptionTransform");
    for (int i = 0; i < 3; ++i) {
        put_le(primary, 1, 2);
        put_le(primary, 0, 2);
    }
    put_le(primary, 0, 4);  // no encryption name
    put_le(primary, 0, 4);  // block size
    put_le(primary, 0, 4);  // cipher mode
    put_le(primary, 4, 4);  // reserved

    // The names are split after \x06 because a hex escape takes every hex digit that follows, and
    // the D and a of DataSpaces are hex digits. Entries with children become storages, which is
    // why their data is left empty.
    return {
        "\x06"
        "DataSpaces",
        {},
        {{"Version", version, {}},
         {"DataSpaceMap", map, {}},
         {"DataSpaceInfo", {}, {{"StrongEncryptionDataSpace", definition, {}}}},
         {"TransformInfo",
          {},
          {{"StrongEncryptionTransform",
            {},
            {{"\x06"
              "Primary",
              primary,
              {}}}}}}}};
}

}  // namespace

std::string decrypt_package(std::string_view compound, const std::optional<std::string>& password,
                            const PackageLimits& limits) {
    if (compound.size() > limits.max_file_bytes)
        throw FormatError("the workbook file is too large");
    const compound::Reader ole(compound);
    // The key information is limited to 1 MiB, far below the limit for the package itself.
    const auto info = ole.stream("EncryptionInfo", 1u << 20);
    const auto encrypted = ole.stream("EncryptedPackage", limits.max_file_bytes);
    if (!info || !encrypted)
        throw FormatError(
            "an OLE compound file without an encrypted workbook in it (an old .xls file?)");
    // Asked for only after both streams are found, so a compound file that is no encrypted
    // workbook gets its own message instead of a request for a password.
    if (!password) throw EncryptedError(Reason::no_password);

    const std::uint16_t major = le16(*info, 0);
    const std::uint16_t minor = le16(*info, 2);
    // The first 8 bytes are the version and a flags field; the XML starts after them. The standard
    // form gets the whole stream because its offsets count from the start.
    if (major == 4 && minor == 4)
        return decrypt_agile(std::string_view(*info).substr(8), *encrypted, *password, limits);
    if (minor == 2 && major >= 2 && major <= 4)
        return decrypt_standard(*info, *encrypted, *password, limits);
    if (minor == 3 && (major == 3 || major == 4)) unsupported("uitbreidbare versleuteling");
    unsupported("versleutelingsversie " + std::to_string(major) + "." + std::to_string(minor));
}

// Writes what decrypt_agile reads, with fresh random salts, package key and HMAC key on each call,
// so encrypting the same package twice gives different bytes. The password protects only the
// random package key; the package itself is encrypted with that key.
std::string encrypt_package(std::string_view package, const std::string& password,
                            std::uint32_t spin_count) {
    constexpr std::size_t kKeyBytes = 32;
    constexpr std::size_t kSaltBytes = 16;
    Digest h("SHA512");
    const Bytes data_salt = random_bytes(kSaltBytes);
    const Bytes password_salt = random_bytes(kSaltBytes);
    const Bytes secret = random_bytes(kKeyBytes);
    const Bytes verifier_input = random_bytes(kSaltBytes);
    // 64 bytes for SHA-512, exactly four AES blocks, so it can be encrypted without padding.
    const Bytes hmac_key = random_bytes(h.size());

    Bytes encrypted;
    // The true length goes in front unencrypted, since padding hides where the package ends.
    put_le(encrypted, package.size(), 8);
    AgileParameters data;
    data.salt = data_salt;
    // Only the last segment can be padded, as the others hold 4096 bytes. An empty package gives
    // no segments, just the length.
    for (std::size_t at = 0, segment = 0; at < package.size(); at += kSegment, ++segment)
        encrypted += cipher(true, Mode::cbc, secret,
                            package_segment_iv(h, data, static_cast<std::uint32_t>(segment)),
                            padded_to_blocks(Bytes(package.substr(at, kSegment))));

    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_size = 0;
    // Taken over the finished stream, length included, as the reader will check it.
    if (!HMAC(h.md(), hmac_key.data(), static_cast<int>(hmac_key.size()), bytes_of(encrypted),
              encrypted.size(), mac, &mac_size))
        crypto_failure("HMAC");
    const Bytes hmac_value(reinterpret_cast<const char*>(mac), mac_size);
    const Bytes encrypted_hmac_key = cipher(
        true, Mode::cbc, secret, fitted(h(data_salt, block(kHmacKeyBlock)), kAesBlock), hmac_key);
    const Bytes encrypted_hmac_value =
        cipher(true, Mode::cbc, secret, fitted(h(data_salt, block(kHmacValueBlock)), kAesBlock),
               hmac_value);

    const Bytes hash = password_hash(h, password_salt, password, spin_count);
    const auto key_for = [&](const unsigned char(&b)[8]) {
        return fitted(h(hash, block(b)), kKeyBytes);
    };
    // The password salt is exactly one block, so it serves as the vector as it is; the reader's
    // fitting to 16 bytes leaves it unchanged.
    const Bytes encrypted_verifier_input =
        cipher(true, Mode::cbc, key_for(kVerifierInputBlock), password_salt, verifier_input);
    const Bytes encrypted_verifier_hash =
        cipher(true, Mode::cbc, key_for(kVerifierValueBlock), password_salt, h(verifier_input));
    const Bytes encrypted_key =
        cipher(true, Mode::cbc, key_for(kKeyValueBlock), password_salt, secret);

    // These attributes describe the constants above: a 32-byte key is 256 bits and a SHA-512 hash
    // has 64 bytes. Changing the key length, salt length or digest means changing this text too.
    const std::string parameters =
        R"( blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" )"
        R"(cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512")";
    // The inserted values are numbers and base64, neither of which needs escaping in an XML
    // attribute.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
        "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
        "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
        "<keyData saltSize=\"16\"" +
        parameters + " saltValue=\"" + base64_encode(data_salt) +
        "\"/><dataIntegrity encryptedHmacKey=\"" + base64_encode(encrypted_hmac_key) +
        "\" encryptedHmacValue=\"" + base64_encode(encrypted_hmac_value) +
        "\"/><keyEncryptors><keyEncryptor uri=\"" + kPasswordEncryptor +
        "\"><p:encryptedKey spinCount=\"" + std::to_string(spin_count) + "\" saltSize=\"16\"" +
        parameters + " saltValue=\"" + base64_encode(password_salt) +
        "\" encryptedVerifierHashInput=\"" + base64_encode(encrypted_verifier_input) +
        "\" encryptedVerifierHashValue=\"" + base64_encode(encrypted_verifier_hash) +
        "\" encryptedKeyValue=\"" + base64_encode(encrypted_key) +
        "\"/></keyEncryptor></keyEncryptors></encryption>";
    Bytes info;
    // Version 4.4 is what sends decrypt_package to the agile branch; with the 4 bytes of flags the
    // XML starts at offset 8.
    put_le(info, 4, 2);
    put_le(info, 4, 2);
    put_le(info, 0x40, 4);
    info += xml;

    return compound::write({data_spaces(),
                            {"EncryptionInfo", std::move(info), {}},
                            {"EncryptedPackage", std::move(encrypted), {}}});
}

}  // namespace slik::xlsx
