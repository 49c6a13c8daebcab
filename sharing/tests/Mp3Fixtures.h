#pragma once
// Builders for MP3 test files: synthetic frame headers, ID3 blocks, a sine WAV for the real
// encoders, and an MD5 taken outside the code under test (md5sum).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

enum class Mpeg { V1, V2, V25 };

struct Header {
    Mpeg version = Mpeg::V1;
    int layer = 3;
    int bitrateIndex = 9;  // 128 kbit/s for MPEG-1 Layer III
    int rateIndex = 0;     // 44,100 Hz for MPEG-1
    bool mono = false;
    bool crc = false;  // MPEG-1 Layer I without CRC starts FF FF, which is never taken as a header
};

// The four header bytes (no CRC, no padding).
std::string HeaderBytes(const Header& h);

// `bytes` of audio: repeated frames of `frameSize` bytes starting with the header, filled with
// pseudo-random bytes so that every position differs.
std::string Frames(const Header& h, size_t frameSize, size_t bytes, uint32_t seed = 1);

// Writes a Xing/VBRI/Info tag at `offset` of `frames` (offset from the first frame's start).
void PutVbrTag(std::string& frames, size_t offset, const std::string& word, uint32_t frameCount);

// An ID3v2 header with the four raw size bytes, followed by `bodyBytes` zero bytes.
std::string Id3v2(const uint8_t (&sizeBytes)[4], size_t bodyBytes);

// A 128-byte ID3v1 block; texts padded with `pad`.
std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  uint8_t byte125, uint8_t byte126, uint8_t genre, char pad = ' ');

// MD5 of the bytes as 32 lower-case hex digits, computed by md5sum.
std::string ExternalMd5(const std::string& bytes);

// Runs a program with arguments (no shell); true when it exits with status 0.
bool Run(const std::vector<std::string>& argv);
bool HaveTool(const std::string& name);

// A 16-bit PCM sine WAV.
void WriteSineWav(const std::filesystem::path& path, double seconds, int rate, int channels);

}  // namespace fixtures
