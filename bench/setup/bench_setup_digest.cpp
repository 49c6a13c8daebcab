// CFileDigest over a 256 MiB file next to `md5sum` on the same file (in the page cache), in the
// same run. Prints figures; asserts nothing.
//
//   bench_setup_digest [ROUNDS]

#include "platform/Process.h"
#include "setup/CFileDigest.h"
#include "tools/testkit/TestKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes its vector by value, so sorting leaves the caller's samples in round order. The vector
// must not be empty. With an even count it returns the upper of the two middle values: for four
// samples, index 2, the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max lifts that to 1, so median() always has
    // a sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr size_t kSize = 256u << 20;
    tn::testkit::TempDir work("bench-digest");
    const auto file = work / "big.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(5);
        // 131,072 values of 8 bytes make a 1 MiB block, so 256 writes reach kSize exactly. The
        // fixed seed gives the same bytes on every run.
        std::vector<uint64_t> block((1u << 20) / 8);
        for (size_t written = 0; written < kSize; written += block.size() * 8) {
            for (auto& v : block)
                v = random();
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
        }
    }
    tn::platform::SpawnOptions quiet;
    quiet.stdoutPath = "/dev/null";
    std::vector<double> ours, theirs;
    std::string text;
    // Runs one pass more than asked, because round 0 is timed but not kept.
    for (int round = 0; round <= rounds; ++round) {
        auto start = Clock::now();
        tn::setup::CFileDigest digest;
        digest.ComputeNative(file);
        const double a = std::chrono::duration<double>(Clock::now() - start).count();
        text = digest.text();
        start = Clock::now();
        tn::platform::Process md5sum;
        md5sum.spawn({"md5sum", file.string()}, quiet);
        md5sum.waitFor();
        // This span includes starting the process and waiting for it, while CFileDigest runs
        // inside this one.
        const double b = std::chrono::duration<double>(Clock::now() - start).count();
        if (round > 0) {  // the first round only warms the cache
            ours.push_back(a);
            theirs.push_back(b);
        }
    }
    const double mb = double(kSize) / (1 << 20);
    std::printf("256 MiB, %d rounds, medians (digest %s):\n", rounds, text.c_str());
    std::printf("  CFileDigest  %.3f s  %.0f MiB/s\n", median(ours), mb / median(ours));
    std::printf("  md5sum       %.3f s  %.0f MiB/s\n", median(theirs), mb / median(theirs));
    // Speed is the inverse of time, hence md5sum's time on top: 0.40 s against our 0.50 s prints
    // 0.80x.
    std::printf("  speed of CFileDigest / md5sum  %.2fx  (goal >= 0.8x)\n", median(theirs) / median(ours));
    return 0;
}
