#include "ui/Fonts.h"

#include <QApplication>
#include <QFont>

#include "ui/Text.h"

namespace tn::ui {

void InstallFontMap() {
    const QString nanum = QStringLiteral("NanumGothic");
    for (const char* name : {"굴림", "Gulim", "굴림체", "GulimChe", "돋움", "Dotum", "MS Sans Serif", "Tahoma"})
        QFont::insertSubstitution(U(name), nanum);
    QFont font(nanum);
    font.setPixelSize(12);
    QApplication::setFont(font);
}

QFont Gulim(int pixelSize, bool bold) {
    QFont font(U("굴림"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace tn::ui
