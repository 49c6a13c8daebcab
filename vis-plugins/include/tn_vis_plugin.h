/* The visualisation plug-in interface, shared by the host and the "*.sa" plug-ins. Plain C.
 *
 * A plug-in exports four functions under their plain names: Initialize, Analyze, Configure and
 * Terminate. The host owns a 24-bit bottom-up DIB section and hands the plug-in only its handle;
 * the plug-in asks for the description with TnGetDibObject and writes the bits directly.
 *
 * Threads: the host calls Initialize, Analyze and Terminate on one thread at a time (its render
 * thread, paused around Initialize and Terminate); Configure may come from its user-interface
 * thread and does nothing. */
#ifndef TN_VIS_PLUGIN_H
#define TN_VIS_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles: the host's main window and its DIB section (a TnDibSection*). */
typedef void* TnWindowHandle;
typedef void* TnBitmapHandle;

/* "TDIB": marks a TnDibSection, so that a foreign pointer is told from a bitmap. */
#define TN_DIB_MAGIC 0x42494454u

/* The host's DIB section. height > 0 means bottom-up: row 0 in memory is the bottom line. */
typedef struct TnDibSection {
    uint32_t magic;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t* bits;
} TnDibSection;

/* Bytes per row of a 24-bit DIB: width x 3, rounded up to a multiple of 4. */
static inline int32_t TnDibStride(int32_t width) { return (width * 3 + 3) & ~3; }

/* The bitmap object's description, as the system gives it for a handle: 0 for a null handle or
 * one that is not a TnDibSection, else 1 with *out filled. */
static inline int TnGetDibObject(TnBitmapHandle handle, TnDibSection* out) {
    const TnDibSection* dib = (const TnDibSection*)handle;
    if (!dib || !out || dib->magic != TN_DIB_MAGIC) return 0;
    *out = *dib;
    return 1;
}

/* The exports. Initialize returns the plug-in's information text (three lines separated by LF:
 * display name, author, home page), valid until Terminate; a null result refuses the load.
 * Analyze takes `count` interleaved stereo 16-bit values (or null / 0: draw from the last levels)
 * and draws one frame; its result means nothing. */
typedef char* (*TnVisInitializeFn)(TnWindowHandle window, TnBitmapHandle bitmap);
typedef int (*TnVisAnalyzeFn)(const int16_t* samples, int count);
typedef void (*TnVisConfigureFn)(void);
typedef void (*TnVisTerminateFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* TN_VIS_PLUGIN_H */
