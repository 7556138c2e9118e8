/*
 * Shows and applies the program's system settings: an autostart switch, the least pause between
 * ring polls and two port-matrix colours. ColorSwatch paints a colour and, on a left click or
 * Space, Return or Enter, asks its chooser for a new one, emitting colorChosen only when one is
 * picked. TfmPreferences wires the swatches to ProgramSettings in both directions and applies
 * autostart as soon as the box is toggled. The poll interval waits for closing: showEvent
 * snapshots every value and hides the tray icon, hideEvent applies a changed interval, restores
 * the tray icon and journals once if anything differs from the snapshot.
 */
#include "shell/TfmPreferences.h"

#include "shell/Autostart.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/ProgramSettings.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace rc::shell {

// --- ColorSwatch ------------------------------------------------------------------------------------------

ColorSwatch::ColorSwatch(QWidget* parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setFixedSize(48, 24);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The colour fills the contents rect first, then QFrame draws the raised or sunken frame over
    // it.
    painter.fillRect(contentsRect(), m_color);
    painter.end();
    QFrame::paintEvent(event);
}

void ColorSwatch::mousePressEvent(QMouseEvent* event)
{
    // Only the left button sinks the frame, matching the release handler that raises it and opens
    // the chooser.
    if (event->button() == Qt::LeftButton)
        setFrameShadow(QFrame::Sunken);
    QFrame::mousePressEvent(event);
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Other buttons neither raise the frame nor ask for a colour.
    if (event->button() != Qt::LeftButton)
        return;
    setFrameShadow(QFrame::Raised);
    choose();
}

void ColorSwatch::keyPressEvent(QKeyEvent* event)
{
    // Keyboard activation for the focusable swatch; all other keys go to QFrame.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ColorSwatch::choose()
{
    // Without a chooser nothing happens; a cancelled chooser leaves the colour as it was and emits
    // nothing.
    if (!m_chooser)
        return;
    if (const std::optional<QColor> chosen = m_chooser(m_color)) {
        setColor(*chosen);
        emit colorChosen(*chosen);
    }
}

// --- TfmPreferences ---------------------------------------------------------------------------------------

TfmPreferences::TfmPreferences(ShellContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_pages(new QTabWidget(this))
    , m_autostart(new QCheckBox(QStringLiteral("Запускать при старте системы")))
    , m_pollInterval(new QDoubleSpinBox)
    , m_red(new ColorSwatch)
    , m_green(new ColorSwatch)
{
    setObjectName(QStringLiteral("fmPreferences"));
    setWindowTitle(caption());
    setModal(true);
    m_autostart->setObjectName(QStringLiteral("CheckAutostart"));
    m_red->setObjectName(QStringLiteral("ShapeRed"));
    m_green->setObjectName(QStringLiteral("ShapeGreen"));

    auto* system = new QWidget;
    auto* systemLayout = new QVBoxLayout(system);
    systemLayout->addWidget(m_autostart);
    m_pollInterval->setObjectName(QStringLiteral("EditPollInterval"));
    // Seconds with one decimal in 0.5 steps, 0 to 3600; hideEvent converts to milliseconds, so 2.5
    // becomes 2500.
    m_pollInterval->setRange(0, 3600);
    m_pollInterval->setDecimals(1);
    m_pollInterval->setSingleStep(0.5);
    m_pollInterval->setSuffix(QStringLiteral(" с"));
    m_pollInterval->setToolTip(QStringLiteral("0 - опрашивать кольцо без пауз"));
    auto* pollLabel = new QLabel(QStringLiteral("Пауза между опросами кольца не меньше:"));
    pollLabel->setBuddy(m_pollInterval);
    auto* pollRow = new QHBoxLayout;
    pollRow->addWidget(pollLabel);
    pollRow->addWidget(m_pollInterval);
    pollRow->addStretch();
    systemLayout->addLayout(pollRow);
    systemLayout->addStretch();
    m_pages->addTab(system, QStringLiteral("Система"));

    auto* colors = new QWidget;
    auto* colorLayout = new QGridLayout(colors);
    colorLayout->addWidget(m_red, 0, 0);
    colorLayout->addWidget(new QLabel(QStringLiteral("- матрица не создана; порты не назначены")), 0, 1);
    colorLayout->addWidget(m_green, 1, 0);
    colorLayout->addWidget(new QLabel(QStringLiteral("- матрица создана, но не прописана; порты назначены")),
                           1, 1);
    colorLayout->setColumnStretch(1, 1);
    colorLayout->setRowStretch(2, 1);
    m_pages->addTab(colors, QStringLiteral("Цвета"));

    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("BtClose"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    resize(460, 220);
    // Wide enough for the caption.
    setMinimumWidth(fontMetrics().horizontalAdvance(caption()) + 120);

    // Both swatches ask through the message service's colour dialog, preset to their current
    // colour.
    auto chooser = [this](const QColor& initial) { return m_ctx.messages->chooseColor(initial); };
    m_red->setChooser(chooser);
    m_green->setChooser(chooser);
    if (m_ctx.settings) {
        m_red->setColor(m_ctx.settings->shapeRed());
        m_green->setColor(m_ctx.settings->shapeGreen());
        // Chosen colours go straight to the settings, and every settings change repaints both
        // swatches from the stored colours.
        connect(m_red, &ColorSwatch::colorChosen, m_ctx.settings, &ProgramSettings::setShapeRed);
        connect(m_green, &ColorSwatch::colorChosen, m_ctx.settings, &ProgramSettings::setShapeGreen);
        connect(m_ctx.settings, &ProgramSettings::changed, this, [this] {
            m_red->setColor(m_ctx.settings->shapeRed());
            m_green->setColor(m_ctx.settings->shapeGreen());
        });
    }
    // Autostart is applied at each toggle, not when the dialog closes.
    connect(m_autostart, &QCheckBox::toggled, this, &TfmPreferences::autostartToggled);
}

void TfmPreferences::showSettings()
{
    exec();
}

void TfmPreferences::autostartToggled(bool on)
{
    QString error;
    // enable registers this executable's path; either call leaves its reason in error on failure.
    const bool done =
        on ? Autostart::enable(QCoreApplication::applicationFilePath(), &error) : Autostart::disable(&error);
    if (done)
        return;
    // The entry could not be written (or removed): autostart stays as it was, and so does the box.
    {
        // The blocker keeps the revert from emitting toggled and running this slot again with the
        // opposite value.
        const QSignalBlocker block(m_autostart);
        m_autostart->setChecked(!on);
    }
    m_ctx.messages->error(error, QStringLiteral("Ошибка"));
}

void TfmPreferences::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (TfmFrameForm* frame = m_ctx.frame) {
        // The tray state is remembered so hideEvent can bring it back.
        m_trayWasShown = frame->trayIconShown();
        frame->setTrayIconShown(false);
    }
    // Snapshot of all four values; hideEvent compares against it to decide whether to apply and
    // journal.
    m_shownAutostart = m_autostart->isChecked();
    m_shownRed = m_red->color();
    m_shownGreen = m_green->color();
    // A running engine's interval takes precedence over the stored one; 1500 ms shows as 1.5.
    m_shownPollIntervalMs =
        m_ctx.engine ? m_ctx.engine->pollInterval().count() : ProgramSettings::pollIntervalMs();
    m_pollInterval->setValue(double(m_shownPollIntervalMs) / 1000);
    m_autostart->setFocus();
}

void TfmPreferences::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (TfmFrameForm* frame = m_ctx.frame)
        frame->setTrayIconShown(m_trayWasShown && !frame->isVisible());
    // Commits text still being edited in the spin box so its value counts.
    m_pollInterval->interpretText();
    // Rounded to whole milliseconds: 0.5 s gives 500.
    const qint64 pollIntervalMs = qRound64(m_pollInterval->value() * 1000);
    const bool pollIntervalChanged = pollIntervalMs != m_shownPollIntervalMs;
    if (pollIntervalChanged) {
        ProgramSettings::setPollIntervalMs(pollIntervalMs);
        if (m_ctx.engine)
            m_ctx.engine->setPollInterval(std::chrono::milliseconds(pollIntervalMs));
        m_shownPollIntervalMs = pollIntervalMs;
    }
    if (pollIntervalChanged || m_autostart->isChecked() != m_shownAutostart || m_red->color() != m_shownRed ||
        m_green->color() != m_shownGreen) {
        // One journal entry per closing, however many values changed.
        if (m_ctx.journal)
            m_ctx.journal->write(UserJournal::SystemSettings);
        m_shownAutostart = m_autostart->isChecked();
        m_shownRed = m_red->color();
        m_shownGreen = m_green->color();
    }
}

} // namespace rc::shell
