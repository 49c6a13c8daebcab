/*
 * Overrides the dispatch step that hands Qt events to their receivers, so an exception thrown by a
 * handler becomes a stderr line and an error box instead of unwinding through Qt, and gives Qt's
 * own texts a Korean translator at construction.
 */
#include "gui/app/Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <exception>

#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::forms {

namespace {

// Shown as the class library shows an exception nobody handled: its message, an error box.
void showException(const QString& text) {
    std::fprintf(stderr, "tavenora: an event's handler failed: %s\n", ui::Utf8(text).c_str());
    ui::MessageBox(nullptr, "exception", text, ui::PromptButtons::Ok, ui::PromptIcon::Error);
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { LoadQtTranslations(*this); }

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // The program's messages are CP949 bytes, hence FromAnsi. A thrown value such as 42
        // carries no text, so the catch-all shows a fixed sentence.
        showException(ui::FromAnsi(e.what()));
    } catch (...) {
        showException(ui::U("알 수 없는 오류가 생겼습니다."));
    }
    return false;
}

bool LoadQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Otherwise the useless translator would live on as a child of app.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace tn::forms
