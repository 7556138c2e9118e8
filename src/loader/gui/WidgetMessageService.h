#pragma once

#include "loader/MessageService.h"

class QWidget;

namespace loader {

// Message boxes, questions and file dialogs on the screen.
class WidgetMessageService : public MessageService
{
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void show(Icon icon, const QString& caption, const QString& text) override;
    bool ask(const QString& caption, const QString& text) override;
    QStringList chooseFiles(const QString& caption, const QString& filter) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace loader
