#pragma once
// The settings window, last of the windows made at start: its constructor reads every setting
// and applies it to the other windows, adds the tray icon, loads the skin and docks the pages
// into the main window; SaveSettingsAndLogout writes every setting back at quit and logs out.
// The window shows the user's settings on four tabs (folders, transfers, options, about); its
// controls are made when it is first shown (the values live in the windows that use them), so
// they cost the start nothing. UI thread only.

#include <QDialog>

#include <string>

#include "shell/Settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tn::forms {

struct ProgramPaths {
    std::string skinRoot;  // the skin folders ("SKIN" beside the program)
    std::string resDir;    // tray icons and the pop-up background
};

// The folder dialog of the settings window (CP949 texts; empty when cancelled).
std::string BrowseForFolder(QWidget* owner, const std::string& id, const std::string& title,
                            const std::string& initialFolder);

// Two library folders overlap when either, upper-cased, contains the other.
bool FoldersOverlap(const std::string& a, const std::string& b);

class TFormConfiguration : public QDialog {
    Q_OBJECT
public:
    TFormConfiguration(const ProgramPaths& paths, QWidget* parent = nullptr);

    // The controls: null until MakeControls (ShowWindow makes them).
    QTabWidget* PageControl = nullptr;
    QListWidget* ListBoxLibrary = nullptr;
    QPushButton* ButtonAddToLibrary = nullptr;
    QPushButton* ButtonSubToLibrary = nullptr;
    QLineEdit* EditDirSave = nullptr;
    QPushButton* ButtonBrowseS = nullptr;
    QComboBox* ComboBoxSkin = nullptr;
    QPushButton* ButtonApplySkin = nullptr;
    QSpinBox* EditMaxDownload = nullptr;
    QSpinBox* EditMaxUpload = nullptr;
    QComboBox* ComboBoxSearchSpeed = nullptr;
    QCheckBox* CheckBoxBanGetLibrary = nullptr;
    QCheckBox* CheckBoxShowSearchStatus = nullptr;
    QPushButton* ButtonRepairWindowLocation = nullptr;

    // The settings as read at start (the windows hold the live values).
    const ProgramSettings& Loaded() const { return loaded_; }
    // Makes the controls (once) and fills them from the live values.
    void MakeControls();
    // Shows the window centred on the main window.
    void ShowWindow();
    // The search-speed setting's index (0..3).
    int SearchSpeedIndex() const { return searchSpeed_; }
    // The skin folders beside the program, in the order found.
    std::vector<std::string> SkinNames() const;

    // Writes every setting, removes the tray icon, hides the windows and logs out. True.
    bool SaveSettingsAndLogout();

public Q_SLOTS:
    void ButtonAddToLibraryClick();
    void ButtonSubToLibraryClick();
    void ListBoxLibraryClick();
    void ButtonBrowseSClick();
    void EditMaxDownloadChange();
    void EditMaxUploadChange();
    void ComboBoxSkinDropDown();
    void ComboBoxSkinChange();
    void ButtonApplySkinClick();
    void CheckBoxShowSearchStatusClick();
    void CheckBoxBanGetLibraryClick();
    void ButtonRepairWindowLocationClick();

private:
    void buildControls();
    void fillControls();
    void applySettings();
    void applySearchStatus(bool on);
    void libraryFoldersChanged();

    ProgramPaths paths_;
    ProgramSettings loaded_;
    // The values the window shows that no other window keeps.
    int searchSpeed_ = 1;
    bool banGetLibrary_ = false;
    bool searchStatus_ = true;
    std::string skin_;
};

extern TFormConfiguration* FormConfiguration;

}  // namespace tn::forms
