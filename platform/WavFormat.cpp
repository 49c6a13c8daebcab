/*
 * Builds and reads a fixed 44-byte header by appending or picking out little-endian fields at set
 * offsets; the reader accepts just the layout the writer produces.
 */
#include "platform/WavFormat.h"

namespace tn::platform {

namespace {

void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

uint32_t get16(std::string_view b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t get32(std::string_view b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

}  // namespace

std::string wavHeader(const PcmFormat& f, uint32_t dataBytes) {
    std::string h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so 1000 data bytes give 1036. Near the
    // 32-bit limit it sticks at the maximum instead of wrapping to a small number.
    put32(h, dataBytes > UINT32_MAX - 36 ? UINT32_MAX : dataBytes + 36);
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, uint32_t(f.channels));
    put32(h, uint32_t(f.rate));
    // For 44100 Hz, 2 channels and 16 bits, a frame is 4 bytes and this is 176400.
    put32(h, uint32_t(f.rate * f.frameBytes()));
    put16(h, uint32_t(f.frameBytes()));
    put16(h, uint32_t(f.bits));
    h += "data";
    put32(h, dataBytes);
    return h;
}

std::optional<WavHeaderInfo> parseWavHeader(std::string_view b) {
    // Must come first, since the reads below index up to byte 43 unchecked.
    if (b.size() < size_t(kWavHeaderBytes)) return std::nullopt;
    if (b.substr(0, 4) != "RIFF" || b.substr(8, 8) != "WAVEfmt " || get32(b, 16) != 16 || get16(b, 20) != 1 ||
        b.substr(36, 4) != "data")
        return std::nullopt;
    WavHeaderInfo info;
    info.format.channels = int(get16(b, 22));
    info.format.rate = int(get32(b, 24));
    info.format.bits = int(get16(b, 34));
    info.dataBytes = get32(b, 40);
    // A rate above INT_MAX has become negative by now and is refused here too.
    if (info.format.channels <= 0 || info.format.rate <= 0 || info.format.bits <= 0 || info.format.bits % 8)
        return std::nullopt;
    return info;
}

}  // namespace tn::platform
