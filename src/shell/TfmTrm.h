#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QWidget>

class QCheckBox;

namespace rc::shell {

// The terminal view: what the link receives, black on silver as a VT100 shows it; the keys typed go to the
// link.
class TerminalView : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr qsizetype maximumLineLength = 4096;

    explicit TerminalView(QWidget* parent = nullptr);

    // Received bytes: a half-set ends its lines with ESC and one more character, which end the line here;
    // carriage returns and other control bytes are not shown. The view follows the newest line unless the
    // operator has scrolled up; scrolled back to the bottom, it follows again.
    void showReceived(QByteArrayView bytes);
    // Received bytes that could not be shown (the window fell behind the link): one line says how many.
    void showDropped(qint64 bytes);

signals:
    void typed(const QByteArray& bytes);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_line;
    bool m_afterEsc = false;
};

// "Терминал" (Ctrl+A): the traffic of the TELNET link, and the switch of its log file "trm.txt".
class TfmTrm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumLines = 5000;

    explicit TfmTrm(QWidget* parent = nullptr);

    TerminalView* terminal() const { return m_view; }
    QCheckBox* logBox() const { return m_log; }

public slots:
    void showReceived(const QByteArray& bytes) { m_view->showReceived(bytes); }

signals:
    // The window was shown (true) or hidden.
    void shownChanged(bool shown);
    // "Запись в текстовый файл с терминала" was switched.
    void logSwitched(bool on);
    void typed(const QByteArray& bytes);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TerminalView* m_view;
    QCheckBox* m_log;
};

} // namespace rc::shell
