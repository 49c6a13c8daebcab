// The install's unpacking of a ~100 MB package (CTNInstall::ExtractPackage: CZipReader over
// minizip into the temporary folder, then the copy into the install folder), next to `unzip -q`
// unpacking the same archive, in the same run. Prints figures; asserts nothing.
//
//   bench_setup_extract [ROUNDS]

#include "platform/Process.h"
#include "setup/CTNInstall.h"
#include "tools/testkit/TestKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Sorts its own copy, so the caller's samples keep their order. It needs at least one sample, and
// an even count yields the upper middle value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 30 files of random bytes and 40 of text: about 100 MB in the archive.
void makePackage(const fs::path& tree, const fs::path& zip)
{
    // The fixed seed makes the file contents the same on every run, so figures from different runs
    // compare.
    std::mt19937_64 random(21);
    for (int i = 0; i < 30; ++i) {
        const fs::path dir = tree / ("bin" + std::to_string(i % 4));
        fs::create_directories(dir);
        // 262,144 values of 8 bytes are 2 MiB a file, 60 MiB over the 30 files. Random bytes
        // hardly compress, so they enter the archive at nearly full size.
        std::vector<uint64_t> block((2u << 20) / 8);
        for (auto& v : block)
            v = random();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before zip reads it.
        std::ofstream(dir / ("r" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
    for (int i = 0; i < 40; ++i) {
        const fs::path dir = tree / ("text" + std::to_string(i % 4));
        fs::create_directories(dir);
        std::ofstream out(dir / ("t" + std::to_string(i) + ".txt"));
        for (int line = 0; line < 60000; ++line)
            out << "line " << line << " of file " << i << ": " << random() << " " << random() % 977 << "\n";
    }
    tn::platform::Process maker;
    tn::platform::SpawnOptions options;
    // Running zip inside the tree makes "." store names relative to it, without the temporary
    // folder's path.
    options.workingDir = tree.string();
    maker.spawn({"zip", "-q", "-r", "-D", zip.string(), "."}, options);  // no folder entries
    // The archive must be finished before main() reads its size and unpacks it.
    maker.waitFor();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    tn::testkit::TempDir work("bench-extract");
    tn::testkit::ScopedEnv home("TAVENORA_HOME", (work / "home").string());
    makePackage(work / "tree", work / "package.zip");
    const double packageMb = double(fs::file_size(work / "package.zip")) / 1e6;
    std::ofstream(work / "d.xml") << "<d setupName='Bench' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Bench'/>";

    std::vector<double> unpack, whole, unzip;
    for (int round = 0; round < rounds; ++round) {
        {
            // Declared before the install object, so it is destroyed after it at the end of each
            // round.
            tn::com::ComModule module("bench");
            auto install = tn::com::makeObject<tn::setup::CTNInstall>(module);
            if (install->LoadDescription((work / "d.xml").string()) != tn::com::S_OK)
                return 1;
            install->PrepareFolders();
            Clock::time_point lastEntry;
            // Each call overwrites the time, so after ExtractPackage returns lastEntry holds that
            // of the last entry reported. This splits the unpacking from the copy that follows.
            install->SetEntryObserver([&](const std::string&) { lastEntry = Clock::now(); });
            const auto start = Clock::now();
            if (install->ExtractPackage((work / "package.zip").string(), 1) != tn::com::S_OK)
                return 1;
            const auto end = Clock::now();
            unpack.push_back(seconds(lastEntry - start));
            whole.push_back(seconds(end - start));
            // Removed after the clock has stopped, so the clean-up is in neither figure.
            tn::setup::CTNInstall::RemoveFolder(install->GetInstallFolder());
        }
        {
            // Clears the previous round's output before timing starts. In the first round there is
            // nothing to remove, which is not an error.
            fs::remove_all(work / "unzipped");
            const auto start = Clock::now();
            tn::platform::Process p;
            p.spawn({"unzip", "-q", "-o", (work / "package.zip").string(), "-d", (work / "unzipped").string()});
            if (p.waitFor() != 0)
                return 1;
            // Includes the start of the unzip process as well as its work.
            unzip.push_back(seconds(Clock::now() - start));
        }
    }
    const double ours = median(unpack), theirs = median(unzip);
    std::printf("package %.1f MB, %d rounds, medians:\n", packageMb, rounds);
    std::printf("  ExtractPackage unpacking   %.3f s  (%.0f MB/s of archive)\n", ours, packageMb / ours);
    std::printf("  ExtractPackage with copy   %.3f s\n", median(whole));
    std::printf("  unzip -q                   %.3f s  (%.0f MB/s of archive)\n", theirs, packageMb / theirs);
    // A ratio of times, so lower is better: 1.10 s against unzip's 1.00 s gives 1.10x. The copy
    // into the install folder is left out, since unzip has no such step.
    std::printf("  unpacking / unzip          %.2fx  (goal <= 1.1x)\n", ours / theirs);
    return 0;
}
