#include "loader/gui/WidgetMessageService.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace loader {

void WidgetMessageService::show(Icon icon, const QString& caption, const QString& text)
{
    const QMessageBox::Icon shown = icon == Icon::Error     ? QMessageBox::Critical
                                    : icon == Icon::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    QMessageBox box(shown, caption, text, QMessageBox::Ok, parent_);
    box.exec();
}

bool WidgetMessageService::ask(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QStringList WidgetMessageService::chooseFiles(const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent_, caption, QString(), filter);
}

} // namespace loader
