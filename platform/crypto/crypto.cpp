// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto.h"

#include <sodium.h>

#include <cstring>

namespace {

// sodium_init runs once, on the first call, and its result is kept; a negative result means
// libsodium could not start, so every later call reports false.
bool ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Sha256's raw buffer is used as libsodium's hash state; the static_assert below makes sure that
// state fits in the 128 bytes.
crypto_hash_sha256_state* state(unsigned char* bytes) { return reinterpret_cast<crypto_hash_sha256_state*>(bytes); }

std::string to_hex(const unsigned char* digest) {
    // 32 digest bytes become 64 hex digits, plus one for the terminating zero.
    char text[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(text, sizeof text, digest, crypto_hash_sha256_BYTES);
    return text;
}

// Argon2id's moderate limits: a PIN check takes a fraction of a second and 256 MiB at most.
constexpr unsigned long long kOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
constexpr char kPrefix[] = "$argon2id$";

}  // namespace

static_assert(sizeof(crypto_hash_sha256_state) <= 128, "Sha256's state holds libsodium's");

Sha256::Sha256() {
    ready();
    crypto_hash_sha256_init(state(state_));
}

void Sha256::add(const void* data, std::size_t n) {
    if (n) crypto_hash_sha256_update(state(state_), static_cast<const unsigned char*>(data), n);
}

std::string Sha256::hex() const {
    // The digest is finished on a copy, so the running state stays open and add can still go on.
    crypto_hash_sha256_state copy;
    std::memcpy(&copy, state_, sizeof copy);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&copy, digest);
    return to_hex(digest);
}

std::string Sha256Hex(const void* data, std::size_t n) {
    Sha256 s;
    s.add(data, n);
    return s.hex();
}

bool IsSha256Hex(const char* text, std::size_t n) {
    // Only exactly 64 digits pass; upper-case hex is refused.
    if (!text || n != kSha256Hex) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    return true;
}

std::string PinHash(const char* pin) {
    if (!ready() || !pin) return "";
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pin, std::strlen(pin), kOps, kMem, crypto_pwhash_ALG_ARGON2ID13) != 0) return "";
    return out;
}

bool PinHashValid(const char* hash) {
    // The prefix refuses hashes made with other algorithms, and the length check refuses a text
    // longer than libsodium's hash strings.
    if (!ready() || !hash || std::strncmp(hash, kPrefix, sizeof kPrefix - 1) != 0) return false;
    if (std::strlen(hash) >= crypto_pwhash_STRBYTES) return false;
    // -1: not a hash libsodium can read; 0 or 1: readable (1 only asks for other parameters).
    return crypto_pwhash_str_needs_rehash(hash, kOps, kMem) != -1;
}

bool PinMatches(const char* hash, const char* pin) {
    // A hash that PinHashValid refuses never matches, whatever the PIN.
    if (!PinHashValid(hash) || !pin) return false;
    return crypto_pwhash_str_verify(hash, pin, std::strlen(pin)) == 0;
}
