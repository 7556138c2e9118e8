#pragma once

#include "shell/MessageService.h"

class QMessageBox;
class QTranslator;

namespace rc::shell {

// The program's message service: QMessageBox, QFileDialog and QColorDialog, parented to the
// active modal window or, failing that, the active window. Every box is wide enough to show its
// caption; a question's default (and Escape) button is its negative one, "Нет" or "Отмена".
class WidgetMessageService : public MessageService
{
public:
    // The width a box needs to show `caption` in its title bar.
    static int captionWidth(const QString& caption);
    static void fitCaption(QMessageBox& box);

    void show(const QString& text, const QString& caption, MessageIcon icon) override;
    Answer ask(const QString& text, const QString& caption, MessageIcon icon, Buttons buttons) override;
    QString openFileName(const QString& caption, const QString& directory, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileNameUnconfirmed(const QString& caption, const QString& directory, const QString& filter,
                                    const QString& defaultSuffix) override;
    std::optional<QColor> chooseColor(const QColor& initial) override;
};

// Loads Qt's own Russian texts (qtbase_ru: the buttons of boxes, the file and colour dialogs) into
// `translator` and installs it; call once the application exists and before any window. False when
// the translations are not installed on this system.
bool installQtTranslations(QTranslator& translator);

} // namespace rc::shell
