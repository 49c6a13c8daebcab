/*
 * Holds at most one plug-in library open and calls it through stored function pointers. load()
 * drops the previous one, works on locals and fills the members only once Initialize has returned
 * text, so a failed load leaves nothing loaded. While the pointers are null, analyze() and
 * configure() do nothing.
 */
#include "vis-plugins/host/VisPlugin.h"

#include <dlfcn.h>

namespace tn::vis {

const char* const VisPlugin::kExports[4] = {"Initialize", "Analyze", "Configure", "Terminate"};

VisPlugin::Result VisPlugin::load(const std::string& path, TnWindowHandle window, TnBitmapHandle bitmap) {
    unload();
    error_.clear();
    missingExport_.clear();
    // Local binding: the five plug-ins export the same names and must not see each other's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror() also clears it, so the message is fetched once and kept.
        const char* why = dlerror();
        error_ = "not a library: " + std::string(why ? why : path);
        return Result::NotALibrary;
    }
    void* entries[4];
    for (int i = 0; i < 4; ++i) {
        entries[i] = dlsym(handle, kExports[i]);
        if (!entries[i]) {
            missingExport_ = kExports[i];
            error_ = "missing export " + missingExport_;
            dlclose(handle);
            return Result::MissingExport;
        }
    }
    const auto initialize = reinterpret_cast<TnVisInitializeFn>(entries[0]);
    const char* text = initialize(window, bitmap);
    if (!text) {
        error_ = "refused by Initialize";
        dlclose(handle);
        return Result::Refused;
    }
    // Display name, author and home page, one a line.
    std::string* lines[3] = {&name_, &author_, &homePage_};
    for (std::string* line : lines) {
        // At the end of the text the pointer stays on the terminator, so missing lines come out
        // empty: "A\nB" gives name A, author B and no home page.
        const char* end = text;
        while (*end && *end != '\n') ++end;
        line->assign(text, end);
        text = *end ? end + 1 : end;
    }
    handle_ = handle;
    analyze_ = reinterpret_cast<TnVisAnalyzeFn>(entries[1]);
    configure_ = reinterpret_cast<TnVisConfigureFn>(entries[2]);
    terminate_ = reinterpret_cast<TnVisTerminateFn>(entries[3]);
    return Result::Loaded;
}

void VisPlugin::unload() {
    if (!handle_) return;
    // Must come before dlclose, which may unmap the code this pointer leads to.
    terminate_();
    dlclose(handle_);
    handle_ = nullptr;
    analyze_ = nullptr;
    configure_ = nullptr;
    terminate_ = nullptr;
    name_.clear();
    author_.clear();
    homePage_.clear();
}

void VisPlugin::analyze(const int16_t* samples, int count) {
    if (analyze_) analyze_(samples, count);
}

void VisPlugin::configure() {
    if (configure_) configure_();
}

}  // namespace tn::vis
