#include "ui/Fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include <thread>

#include "ui/Text.h"

namespace tn::ui {

namespace {
const QString kNanum = QStringLiteral("NanumGothic");
}

void InstallFontSubstitutions() {
    static const bool installed = [] {
        for (const char* name : {"굴림", "Gulim", "굴림체", "GulimChe", "돋움", "Dotum", "MS Sans Serif", "Tahoma"})
            QFont::insertSubstitution(U(name), kNanum);
        return true;
    }();
    (void)installed;
}

void InstallFontMap() {
    InstallFontSubstitutions();
    QFont font(kNanum);
    font.setPixelSize(12);
    QApplication::setFont(font);
}

void WarmFonts() {
    // The font database is guarded by Qt's own lock; a thread may measure text (as painting on
    // a QImage does).
    std::thread([] {
        for (bool bold : {false, true}) {
            const QFont font = Gulim(12, bold);
            QFontMetrics(font).horizontalAdvance(U("검색 전송 라이브러리 Tavenora 0123"));
        }
    }).detach();
}

QFont Gulim(int pixelSize, bool bold) {
    QFont font(U("굴림"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace tn::ui
