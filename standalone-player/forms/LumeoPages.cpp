#include "standalone-player/forms/LumeoPages.h"

#include "standalone-player/forms/ConfigPage.h"
#include "standalone-player/forms/MainPage.h"
#include "standalone-player/forms/MixerPage.h"
#include "standalone-player/forms/PlaylistPage.h"

namespace tn::lumeo {

namespace {

constexpr const char* kTiles[kPageCount] = {"tile-ma.bmp", "tile-pl.bmp", "tile-mi.bmp", "tile-co.bmp"};

}  // namespace

void LumeoPage::Build(PageContext& context) {
    // A missing tile leaves the backdrop empty: the background shows instead.
    context.sprites.CreateImageSprite(BackdropSlot(), tile_, 0, 0, CSprite::kPlain, kGroupPage);
}

void LumeoPage::Show(PageContext& context, bool) {
    if (CSprite* button = context.sprites.GetSprite(PageButtonSlot()))
        button->StartMotion(2, CSprite::kRecordPulse);
}

void LumeoPage::Hide(PageContext& context, bool) {
    if (CSprite* button = context.sprites.GetSprite(PageButtonSlot())) {
        button->StartMotion(2, -1);
        button->ResetToHome();
    }
}

int LumeoPage::Handler(PageContext&, int, int, float, float) { return 0; }

void LumeoPage::Tick(PageContext&, int) {}

void LumeoPage::Shutdown(PageContext&) {}

void LumeoPage::ToggleMute(PageContext&) {}

std::unique_ptr<LumeoPage> MakePage(int index) {
    if (index == kMainPage) return std::make_unique<MainPage>();
    if (index == kPlaylistPage) return std::make_unique<PlaylistPage>();
    if (index == kMixerPage) return std::make_unique<MixerPage>();
    if (index == kConfigPage) return std::make_unique<ConfigPage>();
    return std::make_unique<LumeoPage>(index, kTiles[index >= 0 && index < kPageCount ? index : 0]);
}

}  // namespace tn::lumeo
