/*
 * Clears the default flag on every push button inside the dialog except the chosen one, then makes
 * that one the default and moves the keyboard focus.
 */
#include "shell/DialogFocus.h"

#include <QPushButton>
#include <QWidget>

namespace rc::shell {

void resetOpeningFocus(QWidget* dialog, QPushButton* defaultButton, QWidget* focus)
{
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        if (button != defaultButton)
            button->setDefault(false);
    if (defaultButton)
        defaultButton->setDefault(true);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

} // namespace rc::shell
