#pragma once
// The host's side of one visualisation plug-in: loads a "*.sa" library, resolves its four exports
// before calling any, initialises it on a bitmap, feeds it, and unloads it.
//
// Threads: one thread at a time: the host's render thread, or a thread that has paused it (a
// host that calls configure() from its window thread pauses rendering for it too).

#include <cstdint>
#include <string>

#include "vis-plugins/include/tn_vis_plugin.h"

namespace tn::vis {

class VisPlugin {
public:
    enum class Result {
        Loaded,
        NotALibrary,    // the file could not be loaded as a library
        MissingExport,  // one of the four names is not exported; missingExport() names it
        Refused,        // Initialize returned null
    };

    VisPlugin() = default;
    ~VisPlugin() { unload(); }
    VisPlugin(const VisPlugin&) = delete;
    VisPlugin& operator=(const VisPlugin&) = delete;

    // Unloads what was loaded, then loads `path` and initialises it. On anything but Loaded the
    // library is unloaded again and no export has been called except a refusing Initialize.
    Result load(const std::string& path, TnWindowHandle window, TnBitmapHandle bitmap);
    // Terminate once, then unload; nothing after. Does nothing when nothing is loaded.
    void unload();

    bool loaded() const { return handle_ != nullptr; }
    // One frame; samples may be null and count 0 (the plug-in then draws from its last levels).
    void analyze(const int16_t* samples, int count);
    void configure();

    // The information text's three lines, copied at load (the plug-in's buffer is never
    // written into).
    const std::string& name() const { return name_; }
    const std::string& author() const { return author_; }
    const std::string& homePage() const { return homePage_; }
    // Why the last load failed, in words ("missing export Analyze", ...); empty after a load.
    const std::string& error() const { return error_; }
    const std::string& missingExport() const { return missingExport_; }

    static const char* const kExports[4];

private:
    void* handle_ = nullptr;
    TnVisAnalyzeFn analyze_ = nullptr;
    TnVisConfigureFn configure_ = nullptr;
    TnVisTerminateFn terminate_ = nullptr;
    std::string name_, author_, homePage_;
    std::string error_, missingExport_;
};

}  // namespace tn::vis
