/*
 * Makes the bytes of MP3 test files in memory, so that a test can choose header fields, tag sizes
 * and the seed of the filling. Frames repeats the header from HeaderBytes through pseudo-random
 * bytes, and PutVbrTag then overwrites bytes inside such a result; the ID3 builders return
 * separate blocks. The other helpers reach outside: ExternalMd5 has md5sum read a temporary file
 * and throws on failure, Run starts a program and reports failure as false, and WriteSineWav
 * writes a file. The calls share no state, so the same arguments build the same bytes.
 */
#include "sharing/tests/Mp3Fixtures.h"

#include "tools/testkit/TestKit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace fixtures {

// The default header gives FF FB 90 00: E0 | 3 << 3 | 1 << 1 | 1 is FB, and 9 << 4 is 90. The
// lowest bit of the second byte is inverted, 1 meaning no CRC.
std::string HeaderBytes(const Header& h) {
    const int versionBits = h.version == Mpeg::V1 ? 3 : h.version == Mpeg::V2 ? 2 : 0;
    const int layerBits = 4 - h.layer;
    std::string out(4, '\0');
    out[0] = '\xFF';
    out[1] = static_cast<char>(0xE0 | versionBits << 3 | layerBits << 1 | (h.crc ? 0 : 1));
    out[2] = static_cast<char>(h.bitrateIndex << 4 | h.rateIndex << 2);
    out[3] = static_cast<char>(h.mono ? 0xC0 : 0x00);
    return out;
}

std::string Frames(const Header& h, size_t frameSize, size_t bytes, uint32_t seed) {
    std::string out(bytes, '\0');
    // The + 1 keeps seed 0 from giving state 0, which the shifts below would never leave.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0x7F);  // never 0xFF, so no false headers
    }
    const std::string head = HeaderBytes(h);
    // The bound keeps replace inside the buffer, so the length stays `bytes` and a last header
    // that would not fit is left out. frameSize must not be 0, or the loop would not end.
    for (size_t at = 0; at + 4 <= bytes; at += frameSize) out.replace(at, 4, head);
    return out;
}

void PutVbrTag(std::string& frames, size_t offset, const std::string& word, uint32_t frameCount) {
    frames.replace(offset, 4, word);
    // The frame count is stored big-endian, 14 bytes after the start of a VBRI tag and 8 after the
    // start of a Xing or Info tag.
    const size_t at = offset + (word == "VBRI" ? 14 : 8);
    for (int i = 0; i < 4; ++i) frames[at + i] = static_cast<char>(frameCount >> (24 - 8 * i));
}

std::string Id3v2(const uint8_t (&sizeBytes)[4], size_t bodyBytes) {
    std::string out = "ID3";
    out += '\x03';
    out += '\0';
    out += '\0';
    for (uint8_t b : sizeBytes) out += static_cast<char>(b);
    out.append(bodyBytes, '\0');
    return out;
}

std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  uint8_t byte125, uint8_t byte126, uint8_t genre, char pad) {
    std::string out(128, pad);
    out.replace(0, 3, "TAG");
    out.replace(3, title.size(), title);
    out.replace(33, artist.size(), artist);
    out.replace(63, album.size(), album);
    out[125] = static_cast<char>(byte125);
    out[126] = static_cast<char>(byte126);
    out[127] = static_cast<char>(genre);
    return out;
}

std::string ExternalMd5(const std::string& bytes) {
    tn::testkit::TempDir dir("md5");
    const auto file = dir / "range.bin";
    tn::testkit::writeFile(file, bytes);
    const std::string command = "md5sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run md5sum");
    char line[256] = {};
    const bool ok = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    if (!ok || std::strlen(line) < 32) throw std::runtime_error("md5sum gave no digest");
    return std::string(line, 32);
}

bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers lead into argv, which outlives the call; argv needs at least the program name.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// command -v is built into the shell, so sh has to be run for it.
bool HaveTool(const std::string& name) { return Run({"sh", "-c", "command -v " + name}); }

void WriteSineWav(const std::filesystem::path& path, double seconds, int rate, int channels) {
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t dataBytes = frames * channels * 2;
    std::string out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { out += static_cast<char>(v & 0xFF); out += static_cast<char>(v >> 8); };
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 make 36.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / rate));
        for (int c = 0; c < channels; ++c) u16(static_cast<uint16_t>(s));
    }
    tn::testkit::writeFile(path, out);
}

}  // namespace fixtures
