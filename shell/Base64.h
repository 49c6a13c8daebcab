#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding) over raw buffers. The scrambler, the peer
// tokens and the text codec all sit on it, so it checks its input strictly and never writes
// past the capacity it is given.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tn::base64 {

// Characters needed for n bytes (without a terminating NUL).
constexpr std::size_t encodedLength(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes encodedLength(n) characters to out (no NUL). out must hold them.
void encode(const std::uint8_t* in, std::size_t n, char* out);

// The number of bytes text decodes to, or -1 when the text is not well-formed Base64: its
// length must be a multiple of 4, "=" may only end it (at most two), and every other
// character must be in the alphabet.
std::ptrdiff_t decodedLength(std::string_view text);

// Decodes text into out, which must hold decodedLength(text) bytes. Returns the number of
// bytes written; -1, with nothing written, for malformed text.
std::ptrdiff_t decode(std::string_view text, std::uint8_t* out);

// The value of one alphabet character, or -1.
int value(char c);

}  // namespace tn::base64
