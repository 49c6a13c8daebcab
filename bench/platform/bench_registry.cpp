// Cost of one registry call: a read of an unchanged hive (identity check only), a read after
// another store changed the hive (full re-read), and a durable write (temp file, fsync, rename).
// The hive holds `range(0)` values, as a settings key grows.

#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace tn::platform;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path dir;
    explicit Fixture(int values)
    {
        std::string pattern = (fs::temp_directory_path() / "bench_registry-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        Registry reg(dir);
        RegKey key;
        reg.createKey(HKEY_CURRENT_USER, "Software\\TAVENORA", key);
        for (int i = 0; i < values; ++i)
            reg.setString(key, "Value" + std::to_string(i), "C:\\Music\\가나다 음악\\" + std::to_string(i));
    }
    ~Fixture() { fs::remove_all(dir); }
};

const RegKey kKey{RootKey::CurrentUser, "Software\\TAVENORA"};

void ReadUnchanged(benchmark::State& state)
{
    Fixture f(int(state.range(0)));
    Registry reg(f.dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(reg.readString(kKey, "Value0"));
}

void ReadAfterOtherWriter(benchmark::State& state)
{
    Fixture f(int(state.range(0)));
    Registry reg(f.dir), other(f.dir);
    std::uint32_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.setDword(kKey, "Counter", ++n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(reg.readString(kKey, "Value0"));
    }
}

void Write(benchmark::State& state)
{
    Fixture f(int(state.range(0)));
    Registry reg(f.dir);
    std::uint32_t n = 0;
    for (auto _ : state)
        reg.setDword(kKey, "Counter", ++n);
}

}  // namespace

BENCHMARK(ReadUnchanged)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(ReadAfterOtherWriter)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(Write)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
