// The four exports of one "*.sa" module, forwarding to the effect named by TN_VIS_EFFECT. The
// only symbols a module shows; everything else is hidden.

#include "vis-plugins/framework/VisEffects.h"

#ifndef TN_VIS_EFFECT
#error "TN_VIS_EFFECT names the effect this module exports"
#endif

#define TN_VIS_EXPORT __attribute__((visibility("default")))

extern "C" {

TN_VIS_EXPORT char* Initialize(TnWindowHandle window, TnBitmapHandle bitmap) {
    return tn::vis::TN_VIS_EFFECT::Initialize(window, bitmap);
}

TN_VIS_EXPORT int Analyze(const int16_t* samples, int count) {
    return tn::vis::TN_VIS_EFFECT::Analyze(samples, count);
}

// None of the effects has settings.
TN_VIS_EXPORT void Configure() {}

TN_VIS_EXPORT void Terminate() { tn::vis::TN_VIS_EFFECT::Terminate(); }

}  // extern "C"
