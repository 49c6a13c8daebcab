/*
 * Shows Qt's modal folder and open-file dialogs and hands back the choice as a filesystem path, or
 * nothing when the user cancels. Each pick builds a QFileDialog on the stack, parented through the
 * owner handle, and ends in the shared step that runs it and reads the selection. Filters are
 * turned into Qt name filters on the way in, with case folded into the patterns themselves.
 */
#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace tn::platform::qt {

namespace {

QWidget* ownerWidget(WindowHandle owner)
{
    // A handle that belongs to no widget of this process falls through to the active window, which
    // may be null; the dialog then has no parent.
    if (owner)
        if (QWidget* w = QWidget::find(WId(owner)))
            return w;
    return QApplication::activeWindow();
}

// Goes through Qt's file name encoding, as toPath does in reverse, so a non-ASCII name survives
// the round trip.
QString fromPath(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

std::filesystem::path toPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

QString anyCase(const std::string& pattern)
{
    QString out;
    for (const QChar c : QString::fromUtf8(pattern)) {
        // Only ASCII letters become a bracket pair; digits, wildcards and other scripts pass
        // through, so "*.mp3" gives "*.[mM][pP]3".
        if (c.isLetter() && c.unicode() < 0x80)
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

std::optional<std::filesystem::path> chosen(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return toPath(files.first());
}

}  // namespace

QString nameFilterOf(const FileFilter& filter)
{
    QStringList patterns;
    // Empty pieces are skipped, so "*.jpg;;*.gif" yields two patterns. Qt wants them separated by
    // spaces inside the last parentheses.
    for (const QString& p : QString::fromUtf8(filter.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns << anyCase(p.toStdString());
    return QString::fromUtf8(filter.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QStringList nameFiltersOf(const std::vector<FileFilter>& filters)
{
    QStringList list;
    for (const FileFilter& f : filters)
        list << nameFilterOf(f);
    return list;
}

std::optional<std::filesystem::path> QtDialogProvider::pickFolder(WindowHandle owner, const std::string& title,
                                                                  const std::filesystem::path& initial)
{
    QFileDialog dialog(ownerWidget(owner), QString::fromUtf8(title), fromPath(initial));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosen(dialog);
}

std::optional<std::filesystem::path> QtDialogProvider::pickOpenFile(WindowHandle owner,
                                                                    const std::vector<FileFilter>& filters,
                                                                    size_t selected)
{
    QFileDialog dialog(ownerWidget(owner));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The labels already show the patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList names = nameFiltersOf(filters);
    if (!names.isEmpty()) {
        dialog.setNameFilters(names);
        // An index past the end selects the first filter: with two filters, 5 becomes 0.
        dialog.selectNameFilter(names.value(int(selected < size_t(names.size()) ? selected : 0)));
    }
    return chosen(dialog);
}

void installQtDialogs() { setDialogProvider(std::make_shared<QtDialogProvider>()); }

}  // namespace tn::platform::qt
