/*
 * Builds the frame's status bar from six fixed-width panels and drives the link indicator in panel
 * 0 through numbered link states. LinkIndicator keeps its logical text apart from the painted
 * label, so one state can change what text() reports without repainting. setLinkState applies a
 * state at once, or queues it while the no-network timer runs. When that timer fires,
 * finishNoNetwork paints the lost link and replays the queued states in order.
 */
#include "shell/FrameStatusBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QTimer>

namespace rc::shell {

namespace {
const QString noNetworkText = QStringLiteral("Нет сети");
const QString connectedText = QStringLiteral("Подключено");

// Creates a sunken label of fixed width. The text is plain, so an address or message containing
// markup is shown literally.
QLabel* makeTextPanel(QWidget* parent, int width)
{
    auto* label = new QLabel(parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedWidth(width);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

LinkIndicator::LinkIndicator(QWidget* parent)
    : QWidget(parent)
    , m_shape(new QFrame(this))
    , m_label(new QLabel(m_shape))
{
    setObjectName(QStringLiteral("LinkIndicator"));
    m_label->setObjectName(QStringLiteral("LbJoin"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::PlainText);
    m_shape->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_shape->setAutoFillBackground(true);
    auto* shapeLayout = new QHBoxLayout(m_shape);
    shapeLayout->setContentsMargins(1, 0, 1, 0);
    shapeLayout->addWidget(m_label);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_shape);
    // The starting colour is the button face, the same colour that state 0 restores.
    setColor(QApplication::palette().color(QPalette::Button));
}

QString LinkIndicator::shownText() const
{
    // Returns what is painted. After setText(text, false) this differs from text(), which returns
    // m_text.
    return m_label->text();
}

void LinkIndicator::setText(const QString& text, bool repaintLabel)
{
    // m_text always takes the new value; the label only does when repaintLabel is true.
    m_text = text;
    if (repaintLabel)
        m_label->setText(text);
}

void LinkIndicator::setColor(const QColor& color)
{
    m_color = color;
    QPalette pal = m_shape->palette();
    pal.setColor(QPalette::Window, color);
    // The text stays black on every background. Both the shape and the label get the palette, so
    // they draw with the same colours.
    pal.setColor(QPalette::WindowText, Qt::black);
    m_shape->setPalette(pal);
    m_label->setPalette(pal);
}

FrameStatusBar::FrameStatusBar(QWidget* parent)
    : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(true);

    auto* panel0 = new QWidget(this);
    panel0->setFixedWidth(panelWidths[0]);
    auto* panel0Layout = new QHBoxLayout(panel0);
    panel0Layout->setContentsMargins(0, 0, 0, 0);
    m_link = new LinkIndicator(panel0);
    panel0Layout->addWidget(m_link);
    m_panels.append(panel0);

    // Creates panels 1 to 3. Panel i sits at m_textPanels index i-1 and at m_panels index i.
    for (int i = 1; i <= 3; ++i) {
        QLabel* label = makeTextPanel(this, panelWidths[i]);
        m_textPanels.append(label);
        m_panels.append(label);
    }

    // The progress bar lies over panel 4: 2 pixels in from its left edge and its top.
    auto* panel4 = new QWidget(this);
    panel4->setFixedWidth(panelWidths[4]);
    auto* panel4Layout = new QHBoxLayout(panel4);
    panel4Layout->setContentsMargins(2, 2, 0, 0);
    m_progress = new QProgressBar(panel4);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    panel4Layout->addWidget(m_progress);
    m_panels.append(panel4);

    m_panels.append(makeTextPanel(this, panelWidths[5]));

    // The order of m_panels is the left-to-right order on the bar. Stretch 0 keeps each panel at
    // its fixed width.
    for (QWidget* w : std::as_const(m_panels))
        addWidget(w, 0);

    m_noNetworkTimer = new QTimer(this);
    // The timer is single-shot, so it fires once, noNetworkDelayMs (500 ms) after the last
    // start().
    m_noNetworkTimer->setSingleShot(true);
    m_noNetworkTimer->setInterval(noNetworkDelayMs);
    connect(m_noNetworkTimer, &QTimer::timeout, this, &FrameStatusBar::finishNoNetwork);
}

void FrameStatusBar::setPanelText(int panel, const QString& text)
{
    // Panel numbers outside 1 to 3 are ignored. For example, panel 2 writes to m_textPanels[1].
    if (panel >= 1 && panel <= 3)
        m_textPanels[panel - 1]->setText(text);
}

QString FrameStatusBar::panelText(int panel) const
{
    if (panel >= 1 && panel <= 3)
        return m_textPanels[panel - 1]->text();
    return {};
}

void FrameStatusBar::clearTextPanels()
{
    for (QLabel* label : std::as_const(m_textPanels))
        label->clear();
}

void FrameStatusBar::setLinkState(int state, const QString& address)
{
    // While a state 4 waits, every new state is queued, another 4 included, and replayed by
    // finishNoNetwork.
    if (m_noNetworkTimer->isActive()) {
        m_pendingStates.append({state, address});
        return;
    }
    applyLinkState(state, address);
}

void FrameStatusBar::applyLinkState(int state, const QString& address)
{
    switch (state) {
    case 0:
        m_link->setText(QString());
        m_link->setColor(QApplication::palette().color(QPalette::Button));
        clearTextPanels();
        break;
    case 1:
        // Only m_text changes, so a later state 4 finds text() equal to noNetworkText and shows
        // the lost link at once, with no delay.
        m_link->setText(noNetworkText, false);
        break;
    case 2:
        m_link->setText(connectedText);
        m_link->setColor(QColor(0, 255, 0));
        setPanelText(1, address);
        break;
    case 4:
        // The check uses the logical text(), not the painted label.
        if (m_link->text() == noNetworkText)
            finishNoNetwork();
        else
            m_noNetworkTimer->start();
        break;
    default:
        break;
    }
}

void FrameStatusBar::finishNoNetwork()
{
    clearTextPanels();
    m_link->setText(noNetworkText);
    m_link->setColor(QColor(255, 0, 0));
    // Replay stops early if a replayed state 4 restarts the timer; the rest waits for that
    // timeout. For example, with the queue [2, 4, 0], state 2 paints "connected", state 4 starts
    // the timer because the text is not noNetworkText, and state 0 stays queued.
    while (!m_pendingStates.isEmpty() && !m_noNetworkTimer->isActive()) {
        const auto [state, address] = m_pendingStates.takeFirst();
        applyLinkState(state, address);
    }
}

} // namespace rc::shell
