#pragma once

#include "shell/PasswordPrompt.h"

#include <QDialog>

class QLineEdit;

namespace rc::shell {

// "Пароль": a masked password field with "ОК" and "Отмена", shown modally with its right edge at
// the mouse pointer and its bottom edge 20 pixels above it (kept on the screen).
class TfmGetPswd : public QDialog, public PasswordPrompt
{
    Q_OBJECT
public:
    explicit TfmGetPswd(QWidget* parent = nullptr);

    std::optional<QString> askPassword() override;

    QLineEdit* passwordField() const { return m_password; }
    // Where the window goes for a pointer at `pointer` on a screen with `available` geometry.
    static QPoint placement(const QPoint& pointer, const QSize& frameSize, const QRect& available);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_password;
};

} // namespace rc::shell
