/*
 * Turns a skin folder into a composed caption picture and maps mouse points to caption elements.
 * Loading fills the pictures and offsets from which hit testing and painting both derive their
 * geometry. Tab and button columns keep their skin distance from the right edge, whatever the
 * caption width. Painting runs the hit test itself to pick the highlight.
 */
#include "gui/main/CaptionSkin.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/Text.h"

namespace tn::forms {

namespace {

// The carriage return is trimmed because the file is read in binary mode. std::from_chars takes no
// leading plus, so one is removed first; text left after the digits, as in "12px", rejects the
// line.
std::optional<int> integerLine(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && line.front() == '+') line.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return value;
}

}  // namespace

std::array<int, 3> ParseSkinOffsets(std::string_view text, int skinWidth) {
    static constexpr std::array<int, 3> kDefaults{10, 20, 30};
    std::array<int, 3> v = kDefaults;
    size_t pos = 0;
    for (size_t i = 0; i < 3 && pos <= text.size(); ++i) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        v[i] = integerLine(text.substr(pos, nl - pos)).value_or(kDefaults[i]);
        pos = nl + 1;
    }
    // The order tests come first, so the subtraction cannot overflow. At width 100, 5, 40, 80 pass
    // with tabs 10 wide, but 5, 40, 43 give 3 / 4 = 0 and fall back.
    const bool valid = 0 <= v[0] && v[0] < v[1] && v[1] < v[2] && v[2] <= skinWidth && (v[2] - v[1]) / 4 >= 1;
    return valid ? v : kDefaults;
}

void CaptionSkin::Load(const std::string& folder) {
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    // Pictures load before the offsets are parsed, because W() comes from picture 0 and bounds N.
    for (int i = 0; i < 4; ++i) bitmaps_[size_t(i)].LoadFromFile(base + "caption" + std::to_string(i) + ".bmp");
    offsets_ = {10, 20, 30};
    if (auto path = platform::cp949ToUtf8(base + "ui.txt")) {
        std::ifstream in(*path, std::ios::binary);
        if (in) {
            // Three short lines; a file that is something else is not read whole.
            std::string text(256, '\0');
            in.read(text.data(), std::streamsize(text.size()));
            // Uncut, the zero bytes after a last line without a newline would stop it parsing as
            // an integer.
            text.resize(size_t(in.gcount()));
            offsets_ = ParseSkinOffsets(text, W());
        }
    }
    composed_.Clear();
}

// Unlike Load, this does not check the offsets against the picture width.
void CaptionSkin::SetPictures(std::array<ui::CBitmap, 4> pictures, std::array<int, 3> offsets) {
    bitmaps_ = std::move(pictures);
    offsets_ = offsets;
    composed_.Clear();
}

int CaptionSkin::HitTest(int x, int y, int cw, int ch, int fw) const {
    if (x < 0 || y < 0 || x >= cw || y >= ch) return kCaptionNone;
    const int bw = ButtonWidth();
    if (x < cw - bw) {
        // With W 100, M 20, N 60 and a caption 300 wide, tabs start at 220 and are 10 wide, so x =
        // 235 gives 10 + 15 / 10 = 11.
        const int s = cw - (W() - M());
        const int d = TabWidth();
        if (x < s || d <= 0) return kCaptionNone;
        return kCaptionTab + (x - s) / d;
    }
    if (y < ch / 2) {
        if (x < fw - 2 * (bw / 3)) return kCaptionMinimize;
        if (x < fw - bw / 2) return kCaptionMaximize;
        return kCaptionHide;
    }
    return kCaptionPlayer;
}

void CaptionSkin::Paint(int x, int y, int cw, int ch, int fw, const CaptionState& state) {
    const int w = W(), h = H(), m = M(), n = N(), d = TabWidth(), bw = ButtonWidth();
    if (composed_.GetHeight() != h && !composed_.Create(kComposedWidth, h, 0)) return;
    const ui::CBitmap* c0 = &bitmaps_[0];
    const ui::CBitmap* c1 = &bitmaps_[1];
    const ui::CBitmap* c2 = &bitmaps_[2];
    const ui::CBitmap* c3 = &bitmaps_[3];
    composed_.StretchTiled(c0, L(), m, cw);
    if (!state.active) composed_.CopyColumns(c1, 0, 0, L());
    const int code = HitTest(x, y, cw, ch, fw);
    // The target column matches the tab start in HitTest, so the two must change together.
    auto drawTab = [&](const ui::CBitmap* from, int tab) {
        composed_.CopyColumns(from, cw - w + m + d * tab, m + d * tab, d);
    };
    drawTab(c3, state.currentTab);
    const int half = h / 2;
    auto lowerHalf = [&](const ui::CBitmap* from) { composed_.CopyFrom(from, cw - bw, half, bw, h - half, n, half); };
    lowerHalf(state.playerVisible ? c0 : c2);
    if (code >= kCaptionTab && code <= kCaptionTab + 5 && code - kCaptionTab != state.currentTab)
        drawTab(c1, code - kCaptionTab);
    const int e = bw / 3;
    const ui::CBitmap* hover = state.pressed ? c2 : c1;
    if (code == kCaptionMinimize) composed_.CopyFrom(hover, cw - bw, 0, e, half, n, 0);
    if (code == kCaptionMaximize) composed_.CopyFrom(hover, cw - 2 * e, 0, e, half, w - 2 * e, 0);
    if (code == kCaptionHide) composed_.CopyFrom(hover, cw - e, 0, e, half, w - e, 0);
    if (code == kCaptionPlayer) {
        // Pressing previews the other state: a visible player shows the hidden state's resting
        // picture, and the reverse.
        if (state.playerVisible)
            lowerHalf(state.pressed ? c2 : c1);
        else
            lowerHalf(state.pressed ? c0 : c3);
    }
}

}  // namespace tn::forms
