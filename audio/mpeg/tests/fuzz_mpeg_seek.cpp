// Fuzzes seeking: a script of seeks and reads in front of a stream. Byte 0 is the number of
// steps (at most 32); each step is five bytes, an operation and a 32-bit value (a time in
// seconds as a float, or a read size); the stream follows.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mpeg/CDecMP3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t steps = data[0] % 33;
    if (size < 1 + steps * 5) return 0;
    const uint8_t* script = data + 1;
    const uint8_t* stream = script + steps * 5;
    const size_t streamSize = size - 1 - steps * 5;

    static int fd = memfd_create("fuzz_mpeg_seek", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || (streamSize && pwrite(fd, stream, streamSize, 0) != ssize_t(streamSize))) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    auto dec = std::make_unique<CDecMP3>();
    if (!dec->Open(path)) return 0;
    static std::vector<float> buf(CDecMP3::kFrameFloats * 4);
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t op = script[i * 5];
        uint32_t value;
        std::memcpy(&value, script + i * 5 + 1, 4);
        float seconds;
        std::memcpy(&seconds, &value, 4);
        // A read of any size up to the buffer, in whole floats.
        const int bytes = int(value % (buf.size() * 4 + 1)) & ~3;
        int got = 0;
        switch (op % 5) {
        case 0: dec->Seek(seconds); break;
        case 1: got = dec->Read(buf.data(), bytes); break;
        case 2: got = dec->ReadTrimmed(buf.data(), bytes); break;
        case 3: dec->Seek(float(value % 100000) / 100.0f); break;  // a plausible time
        case 4:
            dec->GetFilePosition();
            dec->UpdatePosition();
            break;
        }
        if (got > bytes) __builtin_trap();
    }
    dec->Close();
    return 0;
}
