#pragma once
// The five effects, each in its own namespace and static library. The thin "*.sa" module of an
// effect exports these under the plain names (VisExports.cpp); tests link the libraries.
// Threads: as the exports (the host's render thread).

#include <cstdint>

#include "vis-plugins/include/tn_vis_plugin.h"

#define TN_VIS_DECLARE_EFFECT(effect)                                      \
    namespace tn::vis::effect {                                            \
    char* Initialize(TnWindowHandle window, TnBitmapHandle bitmap);        \
    int Analyze(const int16_t* samples, int count);                        \
    void Terminate();                                                      \
    }

TN_VIS_DECLARE_EFFECT(orbit)
TN_VIS_DECLARE_EFFECT(slushveil)
TN_VIS_DECLARE_EFFECT(rirad)
TN_VIS_DECLARE_EFFECT(wigglewisp)
TN_VIS_DECLARE_EFFECT(skydrift)
