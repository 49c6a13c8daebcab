#pragma once
// The main page: the box with the mode and wave buttons and the time display, the song
// information line, the visualisation pane in its three display modes, the plug-in panel, and
// seeking by dragging on the time display. It owns the plug-in host.
//
// UI thread only.

#include <array>
#include <memory>
#include <string>

#include "audio/mpeg/StreamInfo.h"
#include "standalone-player/forms/LumeoPages.h"
#include "standalone-player/forms/PluginHost.h"

namespace tn::lumeo {

struct PlaylistEntry;

inline constexpr int kSlotTimeDigit = 50;  // 50..55, separators 56 and 57
inline constexpr int kSlotMainBox = 58, kSlotModeButton = 59, kSlotWaveButton = 60, kSlotPane = 61, kSlotSongInfo = 62,
                     kSlotPluginPrevious = 63, kSlotPluginNext = 64, kSlotPluginInfo = 65, kSlotPluginHome = 66,
                     kSlotPluginConfigure = 67;
inline constexpr int kGroupMainBar = 4, kGroupTime = 5;

// The two lines of the song information: without an entry "Streaming Audio Player" and the
// about text; else "%d. " and the display text, then the stream's "[MP3]-[..K]-[Stereo]-[mm:ss]".
std::array<std::string, 2> SongInfoLines(const PlaylistEntry* entry, int index, const mpeg::StreamInfo& info);
// The stream information of a song file, or bit rate 0, stereo and length 0 when it cannot be read.
mpeg::StreamInfo ReadSongInfo(const std::string& diskPath);

class MainPage : public LumeoPage {
public:
    MainPage();
    ~MainPage() override;

    void Build(PageContext& context) override;
    void Show(PageContext& context, bool wait) override;
    void Hide(PageContext& context, bool wait) override;
    int Handler(PageContext& context, int code, int sprite, float a, float b) override;
    void Tick(PageContext& context, int frames) override;
    void Shutdown(PageContext& context) override;
    bool Dragging() const override { return seeking_; }

    void RedrawSongInfo() override { UpdateSongInfo(); }
    void ShowTime(const TimeDigits& digits) override;
    void NextPlugin() override;

    void UpdateSongInfo();
    void LayoutVisPane(int mode);
    CPluginHost* Host() const { return host_.get(); }
    const std::array<std::string, 2>& InfoLines() const { return info_; }
    bool PanelShown() const { return panel_; }

private:
    void SlidePanel(int record);
    void DrawPluginInfo();
    void PlacePanel();
    // The position a drag to x gives, limited to 0 and the current song's length.
    float SeekPosition(float x) const;
    void EndSeek(float x);

    PageContext* context_ = nullptr;
    std::unique_ptr<CPluginHost> host_;
    std::string mainSA_;
    std::array<std::string, 2> info_;
    bool panel_ = false;
    bool fullView_ = false;
    bool seeking_ = false;
    int seekSprite_ = -1;
    float seekX_ = 0, seekY_ = 0, seekStart_ = 0;
    int infoX_ = 0, infoY_ = 0;
};

}  // namespace tn::lumeo
