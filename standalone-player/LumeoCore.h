#pragma once
// lumeo without its windows: the program-wide state (settings, skin layout, playlist, mixer),
// the start and quit steps that need no window, and the command channel (DispatchCommand, the
// texts of WM_COPYDATA from a second copy and from the main program).
//
// The program (standalone-player/app) runs the start and quit orders (AppStartup, AppShutdown),
// calling these steps between its window steps. UI thread only; the mixer's thread reaches
// the playlist through CPlaylist::OnSoundEvent.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "standalone-player/CPlaylist.h"
#include "standalone-player/LumeoPaths.h"
#include "standalone-player/LumeoSettings.h"
#include "standalone-player/PlayerEngine.h"
#include "standalone-player/PlayerView.h"
#include "standalone-player/SkinLayout.h"

namespace tn::lumeo {

// The longest command text the channel takes is one byte less.
inline constexpr size_t kMaxCommandBytes = 255;

class LumeoCore {
public:
    explicit LumeoCore(LumeoPaths paths);
    ~LumeoCore();
    LumeoCore(const LumeoCore&) = delete;
    LumeoCore& operator=(const LumeoCore&) = delete;

    void SetView(PlayerView* view);
    PlayerView* View() const { return view_; }

    // ---- start steps, in the order a start takes them
    // 1: the mixer (the real one: LumeoEngine over OnSoundEvent), given to the playlist.
    void StartMixer(std::unique_ptr<PlayerEngine> engine);
    // 2-4: every setting a start reads (the screen mode 0 unless start kind 4; the font).
    void LoadSettings(const SettingsContext& context, int startKind);
    // 2: "skin/<Skin>/ui.txt", else "skin/default/ui.txt" of the program folder. False when
    // neither opens; `tried` gets the files looked for.
    bool ReadSkinLayout(std::vector<std::string>* tried = nullptr);
    // 13: which extensions are lumeo's (the configuration page's boxes).
    void ReadFileTypeBoxes();
    // 16: "HISTORY.PLA", the play modes, the shuffle order, the line format, the top line and
    // the saved current song, stepped to as a start does.
    void RestorePlaylist();
    // 19: the command line, then started.
    void RunCommandLine(std::string_view command);

    // ---- quit steps
    // 1: not started; playback stops.
    void BeginShutdown();
    // 2: the fades settle.
    void WaitRamps();
    // 4: every setting quitting writes, in one write.
    void SaveSettings();
    // 5: the list with its selection marks and tags in "HISTORY.PLA".
    bool SaveHistory();
    // 6: the mixer's thread stops and the mixer goes.
    void StopMixer();

    // ---- the command channel
    // WM_COPYDATA: 0 (refused, nothing done) for 255 bytes or more; else the text up to a NUL
    // runs and 1 is the answer.
    int HandleCopyData(std::string_view bytes);
    void DispatchCommand(std::string_view text);
    // ":a" and ":f": false when the list refused the path (nothing more happens then).
    bool AddFileAndSelect(std::string_view path, bool play);

    const LumeoPaths& Paths() const { return paths_; }
    LumeoSettings& Settings() { return settings_; }
    CPlaylist& Playlist() { return playlist_; }
    const SkinLayout& Layout() const { return layout_; }
    // The chosen skin's folder (CP949, ending in "/"); the default one's when it had no ui.txt.
    const std::string& SkinFolder() const { return skinFolder_; }
    const std::array<bool, 4>& FileTypeBoxes() const { return fileTypeBoxes_; }
    bool Started() const { return started_; }
    PlayerEngine* Engine() const { return engine_.get(); }

private:
    void ShowMainWindow();

    LumeoPaths paths_;
    LumeoSettings settings_;
    CPlaylist playlist_;
    SkinLayout layout_;
    std::string skinFolder_;
    std::array<bool, 4> fileTypeBoxes_{};
    std::unique_ptr<PlayerEngine> engine_;
    PlayerView* view_ = nullptr;
    std::atomic<bool> started_{false};
};

}  // namespace tn::lumeo
