// Fuzzes what tn-vis reads and what the plug-ins are given: the first byte picks a WAVE file
// (the rest is the file) or an effect (the next bytes its bitmap's size and the block it gets).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tn-vis/VisSource.h"
#include "vis-plugins/framework/VisEffects.h"
#include "vis-plugins/host/VisBitmap.h"

namespace {

// An effect's entry points, called directly with no library loaded. The table below fills them by
// position, so its rows must keep this order.
struct Effect {
    char* (*initialize)(TnWindowHandle, TnBitmapHandle);
    int (*analyze)(const int16_t*, int);
    void (*terminate)();
};

const Effect kEffects[] = {
    {tn::vis::orbit::Initialize, tn::vis::orbit::Analyze, tn::vis::orbit::Terminate},
    {tn::vis::slushveil::Initialize, tn::vis::slushveil::Analyze, tn::vis::slushveil::Terminate},
    {tn::vis::rirad::Initialize, tn::vis::rirad::Analyze, tn::vis::rirad::Terminate},
    {tn::vis::wigglewisp::Initialize, tn::vis::wigglewisp::Analyze, tn::vis::wigglewisp::Terminate},
    {tn::vis::skydrift::Initialize, tn::vis::skydrift::Analyze, tn::vis::skydrift::Terminate},
};

// Works on a copy because fmemopen takes a writable buffer; an empty input becomes one zero byte,
// since a size of 0 may be rejected.
void Wave(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    if (copy.empty()) copy.push_back(0);
    std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (!f) return;
    std::string error;
    auto source = tn::vis::OpenWaveSource(f, "fuzz.wav", &error);
    if (!source) return;
    std::vector<int16_t> values(4410);
    // At most 64 reads, so a source that keeps delivering cannot hang the run.
    for (int i = 0; i < 64 && source->read(values.data(), 4410) > 0; ++i) {
    }
}

// Five bytes of settings come first: one for the effect, two each for width and height, low byte
// first. Bytes 0x3F 0x01 give 319 and so a width of 320. The ranges are 1 to 720 and 1 to 540,
// never zero.
void Draw(const uint8_t* data, size_t size) {
    if (size < 5) return;
    const Effect& e = kEffects[data[0] % 5];
    const int width = 1 + (data[1] | data[2] << 8) % 720, height = 1 + (data[3] | data[4] << 8) % 540;
    // An odd last byte is dropped. Copying also gives the samples proper alignment.
    std::vector<int16_t> block((size - 5) / 2);
    if (!block.empty()) std::memcpy(block.data(), data + 5, block.size() * 2);
    tn::vis::VisBitmap bitmap(width, height);
    e.initialize(nullptr, bitmap.handle());
    // The second frame runs on the state the first one left.
    for (int f = 0; f < 2; ++f) e.analyze(block.empty() ? nullptr : block.data(), int(block.size()));
    e.terminate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 0x80) Wave(data + 1, size - 1);
    else Draw(data + 1, size - 1);
    return 0;
}
