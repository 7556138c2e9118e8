#pragma once

class QPushButton;
class QWidget;

namespace rc::shell {

// What a kept dialog restores each time it opens: `defaultButton` becomes its only default button
// (the one Enter presses) and `focus` gets the keyboard focus. A button pressed the last time the
// dialog was open keeps neither, so Enter never repeats an old choice such as "Отмена" or a delete.
void resetOpeningFocus(QWidget* dialog, QPushButton* defaultButton, QWidget* focus);

} // namespace rc::shell
