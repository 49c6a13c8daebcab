#pragma once
// The program's QApplication: an exception that escapes an event's handler is shown to the user
// (through the prompt hook, captioned "Tavenora") and the event loop goes on, and Qt's own
// dialogs (file, folder, colour) speak Korean as the program does. Main thread only.

#include <QApplication>

namespace tn::forms {

class Application : public QApplication {
public:
    // Installs Qt's Korean translations when they are there.
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Loads Qt's Korean translations (Debian's qt6-translations-l10n) into `app`; false when they
// are not installed (the dialogs then speak English).
bool LoadQtTranslations(QCoreApplication& app);

}  // namespace tn::forms
