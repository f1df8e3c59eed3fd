// The libcrypto functions our programs call, each forwarding to the library opened when the
// first of them is called: a workbook with a password, or the fingerprint of a workbook in a
// saved assessment. Once libzip is open, libcrypto is already loaded with it.
//
// Every name here is a function in OpenSSL 3 (EVP_MD_get_size is, where EVP_MD_size is a
// macro over it), so no variable of the library has to be copied.

#include "lazy/resolved.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace {

slik::LazyLibrary& libcrypto() {
    static slik::LazyLibrary library(
        SLIK_CRYPTO_SONAME,
        "nodig voor werkmappen met een wachtwoord en de vingerafdrukken van de werkmappen");
    return library;
}

}  // namespace

#define CRYPTO(name) slik::lazy::resolved<name, libcrypto>(#name)

extern "C" {

int CRYPTO_memcmp(const void* in_a, const void* in_b, size_t len) {
    return CRYPTO(CRYPTO_memcmp)(in_a, in_b, len);
}
int RAND_bytes(unsigned char* buf, int num) { return CRYPTO(RAND_bytes)(buf, num); }

EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties) {
    return CRYPTO(EVP_MD_fetch)(ctx, algorithm, properties);
}
void EVP_MD_free(EVP_MD* md) { CRYPTO(EVP_MD_free)(md); }
int EVP_MD_get_size(const EVP_MD* md) { return CRYPTO(EVP_MD_get_size)(md); }
const EVP_MD* EVP_sha256(void) { return CRYPTO(EVP_sha256)(); }

EVP_MD_CTX* EVP_MD_CTX_new(void) { return CRYPTO(EVP_MD_CTX_new)(); }
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { CRYPTO(EVP_MD_CTX_free)(ctx); }
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    return CRYPTO(EVP_DigestInit_ex)(ctx, type, impl);
}
int EVP_DigestInit_ex2(EVP_MD_CTX* ctx, const EVP_MD* type, const OSSL_PARAM params[]) {
    return CRYPTO(EVP_DigestInit_ex2)(ctx, type, params);
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
    return CRYPTO(EVP_DigestUpdate)(ctx, d, cnt);
}
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
    return CRYPTO(EVP_DigestFinal_ex)(ctx, md, s);
}

unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data,
                    size_t data_len, unsigned char* md, unsigned int* md_len) {
    return CRYPTO(HMAC)(evp_md, key, key_len, data, data_len, md, md_len);
}

const EVP_CIPHER* EVP_aes_128_cbc(void) { return CRYPTO(EVP_aes_128_cbc)(); }
const EVP_CIPHER* EVP_aes_192_cbc(void) { return CRYPTO(EVP_aes_192_cbc)(); }
const EVP_CIPHER* EVP_aes_256_cbc(void) { return CRYPTO(EVP_aes_256_cbc)(); }
const EVP_CIPHER* EVP_aes_128_ecb(void) { return CRYPTO(EVP_aes_128_ecb)(); }
const EVP_CIPHER* EVP_aes_192_ecb(void) { return CRYPTO(EVP_aes_192_ecb)(); }
const EVP_CIPHER* EVP_aes_256_ecb(void) { return CRYPTO(EVP_aes_256_ecb)(); }

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void) { return CRYPTO(EVP_CIPHER_CTX_new)(); }
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* c) { CRYPTO(EVP_CIPHER_CTX_free)(c); }
int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* c, int pad) {
    return CRYPTO(EVP_CIPHER_CTX_set_padding)(c, pad);
}
int EVP_CipherInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl,
                      const unsigned char* key, const unsigned char* iv, int enc) {
    return CRYPTO(EVP_CipherInit_ex)(ctx, cipher, impl, key, iv, enc);
}
int EVP_CipherUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in,
                     int inl) {
    return CRYPTO(EVP_CipherUpdate)(ctx, out, outl, in, inl);
}
int EVP_CipherFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl) {
    return CRYPTO(EVP_CipherFinal_ex)(ctx, outm, outl);
}

}  // extern "C"
