#pragma once

#include "loader/MessageService.h"

#include <QFileDialog>
#include <QMessageBox>
#include <memory>

class QWidget;

namespace loader {

// Message boxes, questions and file dialogs on the screen.
class WidgetMessageService : public MessageService
{
public:
    // The box show() and ask() open: wide enough for its caption to be read whole.
    static std::unique_ptr<QMessageBox> makeBox(QMessageBox::Icon icon, const QString& caption,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QWidget* parent);

    // The dialog chooseFiles() opens: several existing files, the filter's patterns left out of its name.
    static std::unique_ptr<QFileDialog> makeFileDialog(const QString& caption, const QString& filter,
                                                       QWidget* parent);

    void setParent(QWidget* parent) { parent_ = parent; }
    void show(Icon icon, const QString& caption, const QString& text) override;
    bool ask(const QString& caption, const QString& text) override;
    QStringList chooseFiles(const QString& caption, const QString& filter) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace loader
