#include "shell/TfmTrm.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace rc::shell {

TerminalView::TerminalView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("AdTerminal1"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setMaximumBlockCount(TfmTrm::maximumLines);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, QColor(0xc0, 0xc0, 0xc0));
    setPalette(p);
}

void TerminalView::showReceived(QByteArrayView bytes)
{
    QStringList lines;
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (m_afterEsc) {
            m_afterEsc = false;
            lines << m_line;
            m_line.clear();
        } else if (c == 0x1b) {
            m_afterEsc = true;
        } else if (c == '\n') {
            lines << m_line;
            m_line.clear();
        } else if ((c >= 0x20 || c == '\t') && m_line.size() < maximumLineLength) {
            m_line.append(QChar::fromLatin1(byte)); // the rest of an endless line is not shown
        }
    }
    // Follow the newest line only when the view shows it now: the operator's own cursor (a click into the
    // text) does not matter, scrolling up does.
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    // The last block holds the line being received: it is replaced by the lines completed now (the first of
    // which continues it) and the new unfinished line.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    text += m_line;
    cursor.insertText(text);
    if (following)
        bar->setValue(bar->maximum());
}

void TerminalView::showDropped(qint64 bytes)
{
    if (bytes <= 0)
        return;
    // On a line of its own; what comes next starts a new line (the bytes in between are missing anyway).
    if (!m_line.isEmpty())
        showReceived("\n");
    m_afterEsc = false;
    m_line = QStringLiteral("[... не показано байт: %1 ...]").arg(bytes);
    showReceived("\n");
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    QByteArray bytes;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        bytes = "\r";
        break;
    case Qt::Key_Backspace:
        bytes = "\b";
        break;
    default:
        bytes = event->text().toLatin1();
        break;
    }
    if (bytes.isEmpty() || (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_C)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    emit typed(bytes);
}

TfmTrm::TfmTrm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_view(new TerminalView(this))
    , m_log(new QCheckBox(QStringLiteral("Запись в текстовый файл с терминала"), this))
{
    setObjectName(QStringLiteral("fmtrm"));
    setWindowTitle(QStringLiteral("Терминал"));
    m_log->setObjectName(QStringLiteral("CheckBox1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_log);
    connect(m_log, &QCheckBox::toggled, this, &TfmTrm::logSwitched);
    connect(m_view, &TerminalView::typed, this, &TfmTrm::typed);
    resize(640, 400);
}

void TfmTrm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit shownChanged(true);
}

void TfmTrm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit shownChanged(false);
}

} // namespace rc::shell
