#pragma once
// The request scrambler: texts the service must not read in the clear are XORed, position by
// position, with bytes of a fixed 65,536-byte table chosen by a 4-byte key, then written in
// Base64. The service, the starter component and every copy of the program use the same
// table, key word and key formula (see ServiceConstants.h).

#include <cstddef>
#include <cstdint>

namespace tn {

struct mssl_key {
    std::uint8_t bytes[4];
    // The four table rows the key selects, XORed together: byte i of a text is XORed with
    // mask[i % 256]. Kept with the key so each call does one XOR per byte.
    std::uint8_t mask[256];
};

// A new key made from a key word (any length; the program uses a four-letter word).
// nullptr when the word is missing. Free it with mssl_free_key.
mssl_key* mssl_make_key(const char* word);
void mssl_free_key(mssl_key* key);

// Scrambles the NUL-terminated text into out: 4 * ceil(n / 3) Base64 characters and a NUL.
// Returns 1, or 0 (out left empty when it has room) when an argument is missing or size
// cannot hold the result.
int mssl_encode(const mssl_key* key, const char* text, char* out, std::size_t size);
// The same for a text of n bytes that may hold NULs.
int mssl_encode_bytes(const mssl_key* key, const char* text, std::size_t n, char* out, std::size_t size);

// Unscrambles text into out: mssl_decoded_length(text) bytes and a NUL. Returns 1, or 0 (out
// left empty when it has room) when an argument is missing, the text is not well-formed
// Base64 or size is below mssl_decoded_length(text) + 1.
int mssl_decode(const mssl_key* key, const char* text, char* out, std::size_t size);

// The number of bytes a scrambled text unscrambles to; 0 when it is not well-formed Base64
// (length a multiple of 4, "=" only as the last one or two characters, alphabet only).
std::size_t mssl_decoded_length(const char* text);

// Scrambled size of a text of n bytes, without the NUL.
constexpr std::size_t mssl_encoded_length(std::size_t n) { return (n + 2) / 3 * 4; }

}  // namespace tn
