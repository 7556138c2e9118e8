/*
 * A modal password prompt with a masked field, "ОК" and "Отмена". askPassword sizes the dialog,
 * places it above and left of the pointer on the pointer's screen (the primary screen when none is
 * found), runs it, and returns the typed text, or nothing on cancel. The field is emptied on every
 * show and again after reading, so no text remains between prompts.
 */
#include "shell/TfmGetPswd.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace rc::shell {

TfmGetPswd::TfmGetPswd(QWidget* parent)
    : QDialog(parent)
    , m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("fmGetPswd"));
    setWindowTitle(QStringLiteral("Пароль"));
    setModal(true);
    m_password->setObjectName(QStringLiteral("EdPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMinimumWidth(180);
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("BtOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtCancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_password);
    layout->addLayout(buttons);
}

QPoint TfmGetPswd::placement(const QPoint& pointer, const QSize& frameSize, const QRect& available)
{
    // Bottom-right corner 20 pixels above the pointer: pointer (500, 400) and frame 200×100 give
    // (300, 280).
    QPoint topLeft(pointer.x() - frameSize.width(), pointer.y() - 20 - frameSize.height());
    if (available.isValid()) {
        // Clamped into the available area; pointer x 100 with width 200 gives −100, which becomes
        // the left edge. qMax keeps the upper bound no less than the lower when the frame is wider
        // than the area.
        topLeft.setX(qBound(available.left(), topLeft.x(),
                            qMax(available.left(), available.right() - frameSize.width() + 1)));
        topLeft.setY(qBound(available.top(), topLeft.y(),
                            qMax(available.top(), available.bottom() - frameSize.height() + 1)));
    }
    return topLeft;
}

void TfmGetPswd::showEvent(QShowEvent* event)
{
    m_password->clear();
    m_password->setFocus();
    QDialog::showEvent(event);
    // The prompt takes the keyboard even when it opens while no window of the program is active
    // (after a log-out, or from a menu that is just closing).
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        raise();
        activateWindow();
        m_password->setFocus(Qt::OtherFocusReason);
    });
}

std::optional<QString> TfmGetPswd::askPassword()
{
    // Sizes the dialog first so frameGeometry gives its current size for placement.
    adjustSize();
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(placement(pointer, frameGeometry().size(), screen ? screen->availableGeometry() : QRect()));
    const bool accepted = exec() == QDialog::Accepted;
    // Read before clearing; on cancel the text is dropped without being returned.
    QString typed = m_password->text();
    m_password->clear();
    if (!accepted)
        return std::nullopt;
    return typed;
}

} // namespace rc::shell
