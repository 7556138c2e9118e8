#pragma once

#include <QColor>
#include <QStatusBar>
#include <QStringList>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

namespace rc::shell {

// The link indicator: a coloured shape with a centred label (`LbJoin`).
class LinkIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit LinkIndicator(QWidget* parent = nullptr);

    // What the label reads (may differ from what is painted after state 1, see FrameStatusBar).
    QString text() const { return m_text; }
    QString shownText() const;
    QColor color() const { return m_color; }

    void setText(const QString& text, bool repaintLabel = true);
    void setColor(const QColor& color);

private:
    QFrame* m_shape;
    QLabel* m_label;
    QString m_text;
    QColor m_color;
};

// The frame's status bar: six panels 150, 100, 200, 200, 150 and 50 pixels wide. Panel 0 holds the
// link indicator, panel 1 the connected gateway's address, panels 2 and 3 texts of the monitoring
// side, panel 4 a progress bar laid over it.
class FrameStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    static constexpr int panelCount = 6;
    static constexpr int panelWidths[panelCount] = {150, 100, 200, 200, 150, 50};
    // The time a lost link waits before it is shown, so a quick reconnection does not flicker.
    static constexpr int noNetworkDelayMs = 500;

    explicit FrameStatusBar(QWidget* parent = nullptr);

    // Link states: 0 = idle (label cleared, button-face colour, panels 1 to 3 cleared);
    // 1 = remember that the label reads "Нет сети" without repainting; 2 = "Подключено" on lime and
    // `address` in panel 1; 4 = after 500 ms (at once when the label already reads "Нет сети")
    // panels 1 to 3 cleared and "Нет сети" on red. Other states do nothing. States that arrive while
    // a state 4 waits are applied after it, in order.
    void setLinkState(int state, const QString& address = {});

    // Text of panel 1, 2 or 3 (other panels are not text panels).
    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;

    LinkIndicator* linkIndicator() const { return m_link; }
    QProgressBar* progressBar() const { return m_progress; }
    QWidget* panel(int index) const { return m_panels.value(index); }

private:
    void applyLinkState(int state, const QString& address);
    void finishNoNetwork();
    void clearTextPanels();

    LinkIndicator* m_link = nullptr;
    QProgressBar* m_progress = nullptr;
    QList<QWidget*> m_panels;
    QList<QLabel*> m_textPanels; // panels 1..3 at indexes 0..2
    QTimer* m_noNetworkTimer = nullptr;
    QList<QPair<int, QString>> m_pendingStates;
};

} // namespace rc::shell
