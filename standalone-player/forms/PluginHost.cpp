/*
 * Keeps at most one visualisation plug-in loaded and feeds it from the sprite window's analyse
 * entry. Stepping and timed rotation both end in LoadPlugin, which pauses rendering, drops the old
 * plug-in, lists the folder afresh and tries files until one settles the matter. The current name
 * lives in the caller's string behind mainSA_, which must outlive the host; stepping finds its
 * place in the list by that name. A pane has to be set before a load can succeed.
 */
#include "standalone-player/forms/PluginHost.h"

#include <algorithm>
#include <system_error>

#include "platform/Text.h"
#include "standalone-player/sprites/CSpriteWindow.h"

namespace tn::lumeo {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string_view name) { return platform::asciiUpper(name, platform::Charset::Utf8); }

}  // namespace

CPluginHost::CPluginHost(CSpriteWindow& sprites, fs::path folder, std::string& mainSA)
    : sprites_(sprites), folder_(std::move(folder)), mainSA_(mainSA) {}

CPluginHost::~CPluginHost() { UnloadPlugin(); }

std::vector<std::string> CPluginHost::ListPlugins(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop never runs and the list is empty; an
    // error while stepping ends the loop with the names found so far.
    fs::directory_iterator it(folder, ec), end;
    // Bounded: a folder of many files is read only until the list is full.
    for (; !ec && it != end && int(names.size()) < kMaxPlugins; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // At least one character must stand before the extension: "a.sa" passes, ".sa" alone does
        // not.
        if (name.size() < 4 || Upper(name.substr(name.size() - 3)) != ".SA") continue;
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        names.push_back(name);
    }
    // The sort comes after the limit, so in a larger folder the directory's own order decides
    // which names are in.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
    return names;
}

void CPluginHost::SetPane(CSurface* pane, void* window) {
    pane_ = pane;
    window_ = window;
}

void CPluginHost::UnloadLocked() {
    {
        auto lock = sprites_.LockFrame();
        sprites_.SetAnalyzer({});
    }
    // The library goes only after the analyse entry is empty. The explicit unload does not depend
    // on who still holds the shared pointer.
    if (plugin_) plugin_->unload();
    plugin_.reset();
}

// Only -1 lets LoadPlugin go on to the next file; 0 ends its search with nothing loaded. A missing
// or small pane returns 0 because it would stop every file alike.
int CPluginHost::TryLoad(const std::string& realName) {
    if (!pane_ || pane_->Width() < kMinPaneWidth || pane_->Height() < kMinPaneHeight) {
        error_ = "the pane is too small for a plug-in";
        return 0;
    }
    auto plugin = std::make_shared<vis::VisPlugin>();
    TnBitmapHandle bitmap = nullptr;
    {
        auto lock = sprites_.LockFrame();
        bitmap = pane_->DibHandle();
    }
    const vis::VisPlugin::Result result = plugin->load((folder_ / realName).string(), window_, bitmap);
    if (result == vis::VisPlugin::Result::NotALibrary) {
        error_ = realName + ": " + plugin->error();
        return -1;
    }
    if (result == vis::VisPlugin::Result::MissingExport) {
        error_ = realName + ": " + plugin->error();
        return 0;
    }
    // The name stands once its four entries are there, also when Initialize refuses.
    mainSA_ = Upper(realName);
    if (result != vis::VisPlugin::Result::Loaded) {
        error_ = realName + ": " + plugin->error();
        return 0;
    }
    error_.clear();
    plugin_ = plugin;
    auto lock = sprites_.LockFrame();
    // The closure holds its own shared pointer, so the plug-in object lives as long as the entry
    // that calls it.
    sprites_.SetAnalyzer([plugin](const int16_t* values, int count) { plugin->analyze(values, count); });
    return 1;
}

int CPluginHost::LoadPlugin(const std::string& name) {
    auto pause = sprites_.PauseRendering();
    UnloadLocked();
    const std::vector<std::string> names = ListPlugins(folder_);
    // An upper-cased copy is taken before TryLoad may rewrite mainSA_.
    const std::string wanted = Upper(name);
    auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return Upper(n) == wanted; });
    int loaded = 0;
    if (names.empty()) {
        error_ = "no plug-in in the folder";
    } else {
        // Once round from the wanted one (a name not in the folder: as the next after the
        // first); files that are no library are skipped.
        const size_t first = at == names.end() ? 1 % names.size() : size_t(at - names.begin());
        for (size_t i = 0; i < names.size(); ++i) {
            const int r = TryLoad(names[(first + i) % names.size()]);
            if (r >= 0) {
                loaded = r;
                break;
            }
        }
    }
    // Each load starts a new rotation period, so a plug-in chosen by hand also gets its full time.
    rotationFrames_ = 0;
    if (onChange_) onChange_();
    return loaded;
}

int CPluginHost::SelectPlugin(int step) {
    const std::vector<std::string> names = ListPlugins(folder_);
    if (names.empty()) {
        auto pause = sprites_.PauseRendering();
        UnloadLocked();
        error_ = "no plug-in in the folder";
        if (onChange_) onChange_();
        return 0;
    }
    const int count = int(names.size());
    const std::string wanted = Upper(mainSA_);
    auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return Upper(n) == wanted; });
    int index = at == names.end() ? 0 : int(at - names.begin());
    // Adding count before the second remainder keeps the index from going negative: with 3 files,
    // step -1 from 0 gives (-1 + 3) % 3 = 2. A current name not in the list counts as index 0.
    index = ((index + std::clamp(step, -1, 1)) % count + count) % count;
    return LoadPlugin(names[size_t(index)]);
}

void CPluginHost::UnloadPlugin() {
    if (!plugin_) return;
    auto pause = sprites_.PauseRendering();
    UnloadLocked();
}

void CPluginHost::ConfigurePlugin() {
    if (!Loaded()) return;
    auto pause = sprites_.PauseRendering();
    plugin_->configure();
}

bool CPluginHost::TickPluginRotation(int frames, int seconds, int fps) {
    if (seconds <= 0 || frames <= 0) return false;
    rotationFrames_ += frames;
    // At 10 seconds and 25 fps the step comes when the count passes 250; frames beyond the limit
    // are dropped, not carried over.
    if (rotationFrames_ <= seconds * fps) return false;
    rotationFrames_ = 0;
    SelectPlugin(+1);
    return true;
}

}  // namespace tn::lumeo
