// Fuzzes the stream reader and frame search through the decoder object (whole inputs, then a
// seek), and the decoding core with arbitrary frames.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/MpegCore.h"
#include "audio/mpeg/MpegReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    if (data[0] == 'C') {
        // Frames straight into the core: a header word, then bodies cut from the rest.
        static auto core = std::make_unique<tn::mpeg::MpegCore>();
        static std::vector<float> out(tn::mpeg::MpegCore::kMaxSamples * 2);
        static uint8_t body[tn::mpeg::MpegCore::kMaxBody + 64];
        const uint32_t w = uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4];
        tn::mpeg::FrameHeader h;
        if (!tn::mpeg::DecodeHeader(w | 0xFFE00000u, h)) return 0;
        size_t at = 5;
        while (at < size) {
            const size_t n = std::min<size_t>({size - at, size_t(tn::mpeg::MpegCore::kMaxBody), size_t(h.frameSize ? h.frameSize : 500)});
            std::memset(body, 0, sizeof body);
            std::memcpy(body, data + at, n);
            core->Decode(h, body, int(n), out.data());
            at += n;
        }
        return 0;
    }
    // Anything else is a file.
    static int fd = memfd_create("fuzz_mpeg", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    auto dec = std::make_unique<CDecMP3>();
    if (dec->Open(path)) {
        // The whole input. Every frame takes input bytes, so the output is bounded by them; a
        // decoder that went on without taking any would be a fault.
        std::vector<float> buf(4096);
        const uint64_t bound = 1024 * uint64_t(size) + (uint64_t(16) << 20);
        uint64_t produced = 0;
        for (int n; (n = dec->Read(buf.data(), int(buf.size() * 4))) > 0;) {
            if (n > int(buf.size() * 4)) __builtin_trap();
            produced += uint64_t(n);
            if (produced > bound) __builtin_trap();
        }
        // A seek to a time taken from the input's last bytes (any float: NaN, huge, negative).
        float seconds;
        std::memcpy(&seconds, data + size - 4, 4);
        dec->Seek(seconds);
        dec->ReadTrimmed(buf.data(), int(buf.size() * 4));
    }
    dec->ProbeFile(path);
    return 0;
}
