#pragma once
// Helpers shared by the test binaries. Not linked into any product.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tn::testkit {

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "tn");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) one environment variable and restores it on destruction.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Lowers this process's file size limit (the soft RLIMIT_FSIZE; the hard one stays, so the old
// limit can come back without privileges) and ignores SIGXFSZ, so a write past `bytes` fails
// with EFBIG; both are restored on destruction. ok() is false when the limit could not be set.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    uint64_t oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// The shared test data folder ($TN_TESTDATA, set by CTest).
std::filesystem::path testdataDir();
// The build folder ($TN_BUILD_DIR, set by CTest): where helper executables live.
std::filesystem::path buildDir();

// Appends the low `bytes` bytes of v, least significant first (file formats' integers).
void putLe(std::string& out, uint32_t v, int bytes);

// A RIFF/WAVE file of PCM `data` (the sample bytes as they lie); `declaredBytes` overrides the
// data chunk's size field (for truncated files).
std::string waveFile(int channels, int rate, int bitsPerSample, const std::string& data,
                     std::optional<uint32_t> declaredBytes = std::nullopt);
// 16-bit little-endian bytes of `samples`.
std::string pcm16(const std::vector<int16_t>& samples);

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// The registry store's hive files in `folder` (HKCU, then HKLM) as one text; a missing hive
// adds nothing.
std::string registryDump(const std::filesystem::path& folder);

// Waits (at most 30 s) until another process made `p` and its last byte is a newline, and
// returns the file; empty when that did not happen in time.
std::string waitForLine(const std::filesystem::path& p);

// Polls done() every pollMs until it holds or boundMs passed; its last answer.
bool eventually(const std::function<bool()>& done, int boundMs = 30000, int pollMs = 20);

// The living processes of our user whose environment holds `entry` ("NAME=value"), each as
// "PID program-file": what still runs of a process started with a mark of its own, its children
// included.
std::vector<std::string> processesWithEnv(const std::string& entry);

}  // namespace tn::testkit
