#pragma once

#include "shell/MessageService.h"

namespace rc::shell {

// The program's message service: QMessageBox, QFileDialog and QColorDialog, parented to the
// active modal window or, failing that, the active window.
class WidgetMessageService : public MessageService
{
public:
    void show(const QString& text, const QString& caption, MessageIcon icon) override;
    Answer ask(const QString& text, const QString& caption, MessageIcon icon, Buttons buttons) override;
    QString openFileName(const QString& caption, const QString& directory, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileNameUnconfirmed(const QString& caption, const QString& directory, const QString& filter,
                                    const QString& defaultSuffix) override;
    std::optional<QColor> chooseColor(const QColor& initial) override;
};

} // namespace rc::shell
