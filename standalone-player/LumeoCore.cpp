/*
 * Holds the player together: it owns the mixer engine, the settings, the skin layout and the
 * playlist, and carries state between them. Settings have to be loaded before the skin is read or
 * the playlist restored, since both take their values from them. While running, text commands from
 * the command line or the command channel meet in one dispatcher that drives the playlist. On the
 * way out, the playlist's state is copied back into the settings and its entries go to the history
 * file.
 */
#include "standalone-player/LumeoCore.h"

#include <cstdio>

#include "platform/Folders.h"
#include "platform/Text.h"
#include "standalone-player/FileTypes.h"

namespace tn::lumeo {

LumeoCore::LumeoCore(LumeoPaths paths) : paths_(std::move(paths)) {}

// Harmless after an explicit StopMixer: the engine is then already null and the playlist's pointer
// is just cleared again.
LumeoCore::~LumeoCore() { StopMixer(); }

void LumeoCore::SetView(PlayerView* view) {
    view_ = view;
    playlist_.SetView(view);
}

void LumeoCore::ShowMainWindow() {
    if (view_) view_->ShowMainWindow();
}

// ---- start --------------------------------------------------------------------------------------

void LumeoCore::StartMixer(std::unique_ptr<PlayerEngine> engine) {
    // The core keeps ownership; the playlist gets a bare pointer, which StopMixer takes back.
    engine_ = std::move(engine);
    playlist_.SetEngine(engine_.get());
}

void LumeoCore::LoadSettings(const SettingsContext& context, int startKind) { settings_.Load(context, startKind); }

bool LumeoCore::ReadSkinLayout(std::vector<std::string>* tried) {
    // Reset first, so a false return leaves an empty layout rather than the previous skin's. The
    // skin folder changes on success alone.
    layout_ = SkinLayout{};
    const auto folder = paths_.ProgramFolderText();
    for (const std::string& skin : {settings_.Text(Setting::Skin), std::string("default")}) {
        // A skin name is a folder name: nothing that climbs out of "skin/".
        if (skin.empty() || skin.find('/') != std::string::npos || skin == "." || skin == "..") continue;
        const std::string relative = "skin/" + skin + "/ui.txt";
        // Recorded before the lookup, so the caller can name the paths that failed as well as the
        // one that worked.
        if (tried) tried->push_back(folder.value_or(std::string()) + relative);
        const std::string file = paths_.FindData(relative);
        const auto disk = file.empty() ? std::nullopt : platform::cp949ToUtf8(file);
        const auto layout = disk ? ParseLayoutFile(*disk) : std::nullopt;
        if (!layout) continue;
        layout_ = *layout;
        // Cuts the file name but keeps the slash: ".../skin/default/ui.txt" gives
        // ".../skin/default/".
        skinFolder_ = file.substr(0, file.size() - std::string_view("ui.txt").size());
        return true;
    }
    return false;
}

void LumeoCore::ReadFileTypeBoxes() {
    // An unreadable key gives nullopt, which differs from the wrapped class name, so its box is
    // unticked.
    for (size_t i = 0; i < kFileTypeExtensions.size(); ++i)
        fileTypeBoxes_[i] = ReadExtensionClass(kFileTypeExtensions[i]) == std::optional<std::string>(kFileClass);
}

void LumeoCore::RestorePlaylist() {
    playlist_.ClearPlaylist();
    playlist_.SetPlayModes(settings_.Get(Setting::ModePlay), settings_.Get(Setting::ModeRepeat) != 0,
                           settings_.Get(Setting::ModeShuffle) != 0);
    playlist_.SetRotateEverySong(settings_.Get(Setting::MainSARotate) == -1);
    if (const auto history = platform::utf8ToCp949(paths_.History().string()))
        playlist_.LoadPlaylistFile(*history);
    else
        std::fprintf(stderr, "lumeo: %s: the path has no form in the program's code page\n", paths_.History().c_str());
    // Built after loading, so that the order covers the restored entries.
    if (playlist_.Shuffle()) playlist_.BuildShuffleOrder();
    playlist_.SetDisplayMode(settings_.Get(Setting::PlaylistDisplayMode));
    // Also has to follow the load, because SetTop limits the value by the entries present.
    playlist_.SetTop(settings_.Get(Setting::PlaylistTopIndex));
    // The saved song is the one a step from the entry before it lands on; none saved (or one
    // the list no longer has) starts from the top.
    const int saved = settings_.Get(Setting::PlaylistCurrentSong);
    // With 10 entries, a saved 5 sets 4, a saved 0 sets -1, and a saved 10 is out of range and
    // sets -1.
    playlist_.SetCurrent(saved >= 0 && saved < playlist_.Count() ? saved - 1 : -1);
    playlist_.PlayNext();
}

void LumeoCore::RunCommandLine(std::string_view command) {
    DispatchCommand(command);
    // Set after the command has run, so started_ does not yet hold during the start command.
    started_ = true;
}

// ---- quit ---------------------------------------------------------------------------------------

void LumeoCore::BeginShutdown() {
    started_ = false;
    playlist_.StopPlayback();
}

void LumeoCore::WaitRamps() {
    if (engine_) engine_->WaitRamps();
}

// The top and current song are indices into the list that SaveHistory writes, so both saves must
// see the same list; a change between them would make the indices point elsewhere.
void LumeoCore::SaveSettings() {
    settings_.Set(Setting::ModePlay, playlist_.ModePlay());
    settings_.Set(Setting::ModeRepeat, playlist_.Repeat());
    settings_.Set(Setting::ModeShuffle, playlist_.Shuffle());
    settings_.Set(Setting::PlaylistDisplayMode, playlist_.DisplayMode());
    settings_.Set(Setting::PlaylistTopIndex, playlist_.Top());
    settings_.Set(Setting::PlaylistCurrentSong, playlist_.Current());
    settings_.Save();
}

bool LumeoCore::SaveHistory() {
    const auto history = platform::utf8ToCp949(paths_.History().string());
    return history && platform::ensureDir(paths_.dataDir) && playlist_.SavePlaylistFile(*history, true, true);
}

void LumeoCore::StopMixer() {
    // The thread ends first: nothing calls back into the playlist afterwards.
    engine_.reset();
    // Drops the pointer to the destroyed engine, so later playlist calls cannot use it.
    playlist_.SetEngine(nullptr);
}

// ---- the command channel ------------------------------------------------------------------------

int LumeoCore::HandleCopyData(std::string_view bytes) {
    // A text of exactly kMaxCommandBytes is refused too, as no room would be left for its
    // terminator.
    if (bytes.size() >= kMaxCommandBytes) return 0;
    // The text stands in a zeroed buffer: it ends at its first NUL.
    DispatchCommand(bytes.substr(0, bytes.find('\0')));
    // Means the text was taken, not that the command did anything; unknown letters end here as
    // well.
    return 1;
}

bool LumeoCore::AddFileAndSelect(std::string_view path, bool play) {
    if (!playlist_.AddFile(path, false)) return false;
    const int added = playlist_.Count() - 1;
    // In this mode an unselected entry would be passed over by the play order.
    if (playlist_.ModePlay() == CPlaylist::kPlaySelected) playlist_.SetSelected(added, true);
    // Brings the new entry into view: 30 entries and 10 lines give top 20. With fewer entries than
    // lines the value is negative and SetTop limits it.
    playlist_.SetTop(playlist_.Count() - playlist_.VisibleLines());
    if (view_) {
        view_->RedrawList();
        view_->ShowPlaylistPage();
    }
    if (!play) return true;
    // A new song starts from its beginning, also when another was paused.
    if (playlist_.Playing() || playlist_.Paused()) playlist_.StopPlayback();
    playlist_.SetCurrent(added);
    playlist_.PlayCurrent();
    return true;
}

// A text without a leading colon is a path that replaces the whole list. Otherwise the second
// character picks the command and the argument starts at the fourth: ":f /a.mp3" gives 'f' and
// "/a.mp3". A shorter text has an empty argument.
void LumeoCore::DispatchCommand(std::string_view text) {
    if (text.empty()) return;
    CPlaylist& list = playlist_;
    if (text.front() != ':') {
        list.StopPlayback();
        list.ClearPlaylist();
        list.AddPath(text);
        if (list.Count() == 0) return;
        // Otherwise entries that arrive unselected would leave this mode with nothing to play.
        if (list.ModePlay() == CPlaylist::kPlaySelected) list.SelectAll(true);
        list.SetCurrent(-1);
        list.PlayNext();
        list.PlayCurrent();
        return;
    }
    const char letter = text.size() > 1 ? text[1] : '\0';
    // The third character separates, whatever it is.
    const std::string_view argument = text.size() > 3 ? text.substr(3) : std::string_view();
    switch (letter) {
    case 'a':
        AddFileAndSelect(argument, false);
        ShowMainWindow();
        break;
    case 'f':
        AddFileAndSelect(argument, true);
        ShowMainWindow();
        break;
    case 'w': ShowMainWindow(); break;
    case 'c':
        list.StopPlayback();
        list.ClearPlaylist();
        break;
    case 'd': list.RemovePath(argument); break;
    // Remembers the index the next added entry will get. With 12 entries the mark is 12, and a
    // later ":s" sets the current index to 11 and steps on from there.
    case 'm': list.SetMark(list.Count()); break;
    case 's': {
        const int mark = list.Mark();
        // Nothing was added since the mark, or none is set; playback goes on and the mark stays.
        if (mark < 0 || mark >= list.Count()) break;
        list.SetCurrent(mark - 1);
        // Used up, so another ":s" does nothing until ":m" sets a new mark.
        list.SetMark(-1);
        list.StepNext();
        list.StopPlayback();
        list.PlayCurrent();
        break;
    }
    case 'p': {
        list.StopPlayback();
        list.PlayCurrent();
        const int current = list.Current();
        // Scrolls when the song is out of sight: with top 20 and 10 lines, entry 29 is still
        // visible and 30 is not.
        if (current >= 0 && (current < list.Top() || current >= list.Top() + list.VisibleLines())) {
            list.SetTop(current);
            if (view_) view_->RedrawList();
        }
        break;
    }
    case 'r': list.RenameDownloaded(argument); break;
    default: break;
    }
}

}  // namespace tn::lumeo
