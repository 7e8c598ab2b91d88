// SPDX-License-Identifier: GPL-3.0-or-later
// Digests and secrets (libsodium): SHA-256 taken as bytes pass, and the salted slow hash of a
// PIN (Argon2id) with its check. Nothing here keeps a secret in clear.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kSha256Hex = 64;  // hex digits of a SHA-256

// A SHA-256 taken over bytes as they pass; copyable, so a running digest can be read at any
// point (hex) and still go on.
class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t n);
    // The digest of every byte added so far, in lower-case hex; the running digest goes on.
    std::string hex() const;

private:
    alignas(8) unsigned char state_[128];
};

// The SHA-256 of `n` bytes in lower-case hex.
std::string Sha256Hex(const void* data, std::size_t n);
// True for 64 lower-case hex digits.
bool IsSha256Hex(const char* text, std::size_t n);

// The PIN's salted slow hash (Argon2id, a fresh salt each time) in libsodium's text form; ""
// when it cannot be made (out of memory).
std::string PinHash(const char* pin);
// True when `hash` is such a text: Argon2id, parameters libsodium can check.
bool PinHashValid(const char* hash);
// True when `pin` is the PIN `hash` was made from; false for any hash PinHashValid refuses.
bool PinMatches(const char* hash, const char* pin);
