/*
 * Implements the message service on Qt widgets. Each box and file or colour dialog is parented
 * through dialogParent to the active modal window, or else to the active window, so it stacks
 * above whatever dialog is open. Message boxes get a bottom spacer from fitCaption so that their
 * title fits. ask turns the Buttons choice into standard buttons, makes the negative one both
 * default and escape, and maps the result back to Answer. installQtTranslations loads Qt's own
 * Russian texts.
 */
#include "shell/WidgetMessageService.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTranslator>

namespace rc::shell {

namespace {

QWidget* dialogParent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // Returns null when the application has no active window, and the box then has no parent.
    return QApplication::activeWindow();
}

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    // MessageIcon::None ends the switch and gets no icon.
    return QMessageBox::NoIcon;
}

} // namespace

int WidgetMessageService::captionWidth(const QString& caption)
{
    // The title bar's font is the window manager's; the bold application font is a fair measure. The
    // extra room is for the window's icon and its buttons.
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + 140;
}

void WidgetMessageService::fitCaption(QMessageBox& box)
{
    // QMessageBox sizes itself to its text and ignores a minimum width; a spacer across the bottom
    // of its grid gives it the width its caption needs.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // The spacer goes in a new last row spanning every column, so it widens the box without moving
    // its existing items.
    grid->addItem(
        new QSpacerItem(captionWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
}

void WidgetMessageService::show(const QString& text, const QString& caption, MessageIcon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, dialogParent());
    fitCaption(box);
    box.exec();
}

Answer WidgetMessageService::ask(const QString& text, const QString& caption, MessageIcon icon,
                                 Buttons buttons)
{
    // Yes and No are the starting set: YesNoCancel adds Cancel, and OkCancel replaces the set
    // entirely.
    QMessageBox::StandardButtons set = QMessageBox::Yes | QMessageBox::No;
    if (buttons == Buttons::YesNoCancel)
        set |= QMessageBox::Cancel;
    else if (buttons == Buttons::OkCancel)
        set = QMessageBox::Ok | QMessageBox::Cancel;
    QMessageBox box(boxIcon(icon), caption, text, set, dialogParent());
    // Enter never confirms by itself: the negative answer is the default and takes the focus.
    const QMessageBox::StandardButton negative =
        buttons == Buttons::YesNo ? QMessageBox::No : QMessageBox::Cancel;
    box.setDefaultButton(negative);
    box.setEscapeButton(negative);
    fitCaption(box);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::No:
        return Answer::No;
    default:
        // Any other result, such as Cancel or closing the box, becomes No for YesNo and Cancel for
        // the other sets.
        return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

QString WidgetMessageService::openFileName(const QString& caption, const QString& directory,
                                           const QString& filter)
{
    return QFileDialog::getOpenFileName(dialogParent(), caption, directory, filter);
}

namespace {

QString runSaveDialog(const QString& caption, const QString& directory, const QString& filter,
                      const QString& defaultSuffix, bool confirmOverwrite)
{
    QFileDialog dialog(dialogParent(), caption, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The single option decides between saveFileName, which asks before overwriting, and
    // saveFileNameUnconfirmed, which does not.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    // An empty string means the dialog was cancelled or nothing was chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString WidgetMessageService::saveFileName(const QString& caption, const QString& directory,
                                           const QString& filter, const QString& defaultSuffix)
{
    return runSaveDialog(caption, directory, filter, defaultSuffix, true);
}

QString WidgetMessageService::saveFileNameUnconfirmed(const QString& caption, const QString& directory,
                                                      const QString& filter, const QString& defaultSuffix)
{
    return runSaveDialog(caption, directory, filter, defaultSuffix, false);
}

std::optional<QColor> WidgetMessageService::chooseColor(const QColor& initial)
{
    const QColor chosen = QColorDialog::getColor(initial, dialogParent());
    // QColorDialog returns an invalid colour when cancelled, and that becomes nullopt.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

bool installQtTranslations(QTranslator& translator)
{
    // Looks for the file named "qtbase", then "_", then the locale's name, in Qt's translations
    // directory.
    if (!translator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The translator stays in use after installation, so the caller must keep it alive for as long
    // as the application runs.
    return QCoreApplication::installTranslator(&translator);
}

} // namespace rc::shell
