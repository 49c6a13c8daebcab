#pragma once
// The common dialogs a component shows: choose a folder, choose a file to open. The process
// that has windows installs the provider that shows them (the Qt adapter in platform/qt, or a
// host's scripted answers); without one every dialog counts as cancelled, so a headless run
// never waits for a person.
//
// Texts and paths are UTF-8. Call the dialogs on the UI thread; install the provider before
// the first dialog (any thread, but not while a dialog is open).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::platform {

// A top-level window as the caller knows it (0: none; the dialog then belongs to the active
// window).
using WindowHandle = intptr_t;

// One entry of a file dialog's type list: what the user sees and the patterns it shows,
// separated by ";" ("*.jpg;*.gif"). Patterns match names in any letter case.
struct FileFilter {
    std::string label;
    std::string patterns;
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // The chosen folder, or nullopt when the user cancelled.
    virtual std::optional<std::filesystem::path> pickFolder(WindowHandle owner, const std::string& title,
                                                            const std::filesystem::path& initial) = 0;
    // An existing file the user chose, or nullopt; `selected` indexes the filter shown first.
    virtual std::optional<std::filesystem::path> pickOpenFile(WindowHandle owner,
                                                              const std::vector<FileFilter>& filters,
                                                              size_t selected) = 0;
};

// Replaces the process's provider (null: every dialog is cancelled).
void setDialogProvider(std::shared_ptr<DialogProvider> provider);

std::optional<std::filesystem::path> PickFolder(WindowHandle owner, std::string_view title,
                                                const std::filesystem::path& initial);
std::optional<std::filesystem::path> PickOpenFile(WindowHandle owner, const std::vector<FileFilter>& filters,
                                                  size_t selected = 0);

// Whether a file name matches one of the ";"-separated patterns ("*" and "?" wildcards, ASCII
// letters in any case).
bool matchesFilter(std::string_view fileName, std::string_view patterns);

}  // namespace tn::platform
