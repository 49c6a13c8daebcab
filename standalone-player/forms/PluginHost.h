#pragma once
// CPluginHost: the visualisation plug-in of lumeo's main page. Finds the "*.sa" files of the
// plug-in folder, loads one on the pane's bitmap, makes its Analyze the sprite window's analyse
// entry, steps to the next or previous one, and rotates them by time.
//
// UI thread only: every swap pauses rendering and clears the analyse entry under the frame
// lock before the old library goes, so the render thread never calls into an unloaded one.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vis-plugins/host/VisPlugin.h"

namespace tn::lumeo {

class CSpriteWindow;
class CSurface;

class CPluginHost {
public:
    static constexpr int kMaxPlugins = 256;
    // The plug-ins draw nothing into a smaller bitmap.
    static constexpr int kMinPaneWidth = 17, kMinPaneHeight = 24;

    // mainSA: the name of the current plug-in (kept upper-case once found in the list).
    CPluginHost(CSpriteWindow& sprites, std::filesystem::path folder, std::string& mainSA);
    ~CPluginHost();
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // The folder's "*.sa" files in any letter case, sorted by upper-cased name, at most 256:
    // their real names.
    static std::vector<std::string> ListPlugins(const std::filesystem::path& folder);

    // The surface the plug-in draws into (the pane's image), or none; the window handle it gets.
    void SetPane(CSurface* pane, void* window);
    // Step -1, 0 or +1 from MainSA in the list; 1 when a plug-in is loaded afterwards.
    int SelectPlugin(int step);
    // That plug-in; a file that does not load makes the host try the next ones of the list
    // once round. 1 when one is loaded.
    int LoadPlugin(const std::string& name);
    void UnloadPlugin();
    void ConfigurePlugin();
    // The frames the tick carries; with a rotation of `seconds` (> 0) at `fps`, the next
    // plug-in once more than seconds x fps frames were counted. True when it stepped.
    bool TickPluginRotation(int frames, int seconds, int fps);

    bool Loaded() const { return plugin_ && plugin_->loaded(); }
    const vis::VisPlugin* Plugin() const { return plugin_.get(); }
    // Why the latest load left no plug-in (empty when one loaded).
    const std::string& Error() const { return error_; }
    // Called after every change of the loaded plug-in (the page redraws its name).
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    // Under a rendering pause: the analyse entry cleared, the old plug-in gone.
    void UnloadLocked();
    // One file: loaded (1), not a library (-1), or refused / lacking an export (0).
    int TryLoad(const std::string& realName);

    CSpriteWindow& sprites_;
    std::filesystem::path folder_;
    std::string& mainSA_;
    CSurface* pane_ = nullptr;
    void* window_ = nullptr;
    std::shared_ptr<vis::VisPlugin> plugin_;
    std::string error_;
    int rotationFrames_ = 0;
    std::function<void()> onChange_;
};

}  // namespace tn::lumeo
