/*
 * Turns the MessageService requests into modal Qt dialogs over the widget given to setParent.
 * show() and ask() build their box through makeBox, and chooseFiles() builds its dialog through
 * makeFileDialog, so the static builders set the look once for every caller. Each dialog is held
 * in a unique_ptr and is destroyed when the call returns, after exec() has handed back the user's
 * answer.
 */
#include "loader/gui/WidgetMessageService.h"

#include "loader/gui/Appearance.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

namespace loader {

std::unique_ptr<QMessageBox> WidgetMessageService::makeBox(QMessageBox::Icon icon, const QString& caption,
                                                           const QString& text,
                                                           QMessageBox::StandardButtons buttons,
                                                           QWidget* parent)
{
    // The spacer goes in a new row below everything the box has laid out and spans every column.
    // Its fixed width, captionWidth(caption), therefore becomes a minimum width for the whole box.
    // When the layout is not a QGridLayout, the box is returned without it.
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    // A box sizes itself to its text; a spacer across the bottom keeps the caption from being cut short.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(captionWidth(caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

void WidgetMessageService::show(Icon icon, const QString& caption, const QString& text)
{
    // Error maps to Critical and Warning to Warning; any other Icon value falls back to
    // Information.
    const QMessageBox::Icon shown = icon == Icon::Error     ? QMessageBox::Critical
                                    : icon == Icon::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    makeBox(shown, caption, text, QMessageBox::Ok, parent_)->exec();
}

bool WidgetMessageService::ask(const QString& caption, const QString& text)
{
    const auto box =
        makeBox(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box->button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    // No is the default, so Enter answers no; only an explicit Yes makes ask() return true, and
    // any other result of exec() gives false.
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

std::unique_ptr<QFileDialog> WidgetMessageService::makeFileDialog(const QString& caption,
                                                                  const QString& filter, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, caption, QString(), filter);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    return dialog;
}

QStringList WidgetMessageService::chooseFiles(const QString& caption, const QString& filter)
{
    const auto dialog = makeFileDialog(caption, filter, parent_);
    // A cancelled dialog gives an empty list; an accepted one gives the chosen existing files,
    // several at once in ExistingFiles mode.
    return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}

} // namespace loader
