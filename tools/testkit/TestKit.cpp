/*
 * Gives tests scoped changes to process state (a folder, an environment variable, a file size
 * limit), which constructors make and destructors undo. Beside these are byte builders for WAVE
 * files, whole-file reading and writing, and waits on other processes. putLe underlies the two
 * audio builders, and readFile serves registryDump and waitForLine. Reading or writing a file that
 * does not open throws, while the waits report a timeout through their return value.
 */
#include "tools/testkit/TestKit.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ProcScan.h"

namespace tn::testkit {

TempDir::TempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Tag "tn" without TMPDIR gives "/tmp/tn-XXXXXX".
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Saved before the change; an empty old_ records that the variable did not exist, so the
    // destructor unsets it rather than leaving it empty.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    oldSoft_ = limit.rlim_cur;
    // A soft limit above the hard one is refused by setrlimit, hence the min with a finite hard
    // limit.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? bytes : std::min<rlim_t>(bytes, limit.rlim_max);
    // Ignored before the limit drops, so that no write in between can end the process with the
    // signal.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    rlimit limit{};
    if (ok_ && ::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = oldSoft_;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Comes after the limit is back, the reverse of the constructor's order.
    std::signal(SIGXFSZ, oldHandler_ == SIG_ERR ? SIG_DFL : oldHandler_);
}

static std::filesystem::path envPath(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::filesystem::path(v && *v ? v : fallback);
}

std::filesystem::path testdataDir() { return envPath("TN_TESTDATA", "../shared/testdata"); }
std::filesystem::path buildDir() { return envPath("TN_BUILD_DIR", "."); }

void putLe(std::string& out, uint32_t v, int bytes) {
    // `bytes` is at most 4, since a shift by 32 is undefined. 0x1234 in 2 bytes gives 34 12.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string waveFile(int channels, int rate, int bitsPerSample, const std::string& data,
                     std::optional<uint32_t> declaredBytes) {
    // A declared size goes into both the RIFF and the data size fields; the bytes appended stay
    // those of `data`.
    const uint32_t dataBytes = declaredBytes.value_or(static_cast<uint32_t>(data.size()));
    const int blockAlign = channels * bitsPerSample / 8;
    std::string out = "RIFF";
    // 36 is what follows this field before the samples: "WAVE" 4, the fmt chunk 8 + 16, the data
    // header 8.
    putLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2);  // PCM
    putLe(out, static_cast<uint32_t>(channels), 2);
    putLe(out, static_cast<uint32_t>(rate), 4);
    // Bytes per second: 2 channels of 16 bits make a blockAlign of 4, at 44100 Hz 176400.
    putLe(out, static_cast<uint32_t>(rate * blockAlign), 4);
    putLe(out, static_cast<uint32_t>(blockAlign), 2);
    putLe(out, static_cast<uint32_t>(bitsPerSample), 2);
    out += "data";
    putLe(out, dataBytes, 4);
    return out + data;
}

std::string pcm16(const std::vector<int16_t>& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) putLe(out, static_cast<uint16_t>(s), 2);
    return out;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string registryDump(const std::filesystem::path& folder) {
    std::string dump;
    for (const char* hive : {"HKCU.reg", "HKLM.reg"})
        if (std::filesystem::exists(folder / hive)) dump += readFile(folder / hive);
    return dump;
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string waitForLine(const std::filesystem::path& p) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) {
            std::string s = readFile(p);
            // The final newline marks a complete write; a file without it is read again on the
            // next round.
            if (!s.empty() && s.back() == '\n')
                return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

bool eventually(const std::function<bool()>& done, int boundMs, int pollMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        // Asked once more past the deadline, so a condition met during the last sleep still
        // counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

std::vector<std::string> processesWithEnv(const std::string& entry) {
    // /proc environ entries each end in NUL. Matching the NULs too keeps "A=1" from finding "A=12"
    // or "BA=1"; the first entry has no NUL before it and is tested separately.
    const std::string inside = '\0' + entry + '\0';
    std::vector<std::string> found;
    for (const platform::ProcessEntry& process : platform::ScanProcesses()) {
        if (process.zombie) continue;
        std::ifstream in("/proc/" + std::to_string(process.pid) + "/environ", std::ios::binary);
        // An environ that cannot be opened reads as empty and so matches nothing.
        const std::string environment{std::istreambuf_iterator<char>(in), {}};
        if (environment.starts_with(entry + '\0') || environment.find(inside) != std::string::npos)
            found.push_back(std::to_string(process.pid) + " " + process.exePath);
    }
    return found;
}

}  // namespace tn::testkit
