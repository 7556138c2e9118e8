#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// How the loader's windows meet the desktop: Qt's own texts in Russian, captions shown whole, windows
// that fit the screen.
namespace loader {

// Loads Qt's Russian translations (file dialogs, standard buttons). Needs an application object; call it
// before the first window is made. False when the translations are not installed.
bool installQtTranslations();

// The width a window needs so that a title bar shows `caption` whole, with the window manager's icon and
// buttons beside it.
int captionWidth(const QString& caption);

// `preferred`, made smaller where needed to fit inside `available` together with a window frame.
QSize fittedSize(QSize preferred, const QRect& available);
// Where a window of that size goes (its frame's top left) to stand centred in `available`.
QPoint centredFramePosition(QSize size, const QRect& available);

} // namespace loader
