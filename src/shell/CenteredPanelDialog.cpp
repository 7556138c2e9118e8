/*
 * Shows a modal dialog with a fixed-size panel kept centred in it. The panel size comes from
 * setPanelSize, or on first show from the panel's layout hints. That size sets the dialog's
 * minimum size, widened on each show to fit the title caption. placePanel recentres the panel
 * after every show and resize.
 */
#include "shell/CenteredPanelDialog.h"

#include "shell/DialogFocus.h"
#include "shell/WidgetMessageService.h"

#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>

namespace rc::shell {

CenteredPanelDialog::CenteredPanelDialog(QWidget* parent)
    : QDialog(parent)
    , m_panel(new QWidget(this))
{
    m_panel->setObjectName(QStringLiteral("Panel1"));
    setModal(true);
}

void CenteredPanelDialog::setPanelSize(const QSize& size)
{
    m_panel->setFixedSize(size);
    m_panelSized = true;
    // The panelMargin is added to both width and height of the minimum size.
    setMinimumSize(size + QSize(panelMargin, panelMargin));
    // The dialog only grows to the minimum and is never shrunk here.
    if (width() < minimumWidth() || height() < minimumHeight())
        resize(size.expandedTo(minimumSize()));
    placePanel();
}

void CenteredPanelDialog::setOpeningFocus(QPushButton* defaultButton, QWidget* focus)
{
    m_defaultButton = defaultButton;
    m_openingFocus = focus;
}

void CenteredPanelDialog::showEvent(QShowEvent* event)
{
    if (m_defaultButton || m_openingFocus)
        resetOpeningFocus(this, m_defaultButton, m_openingFocus);
    // Sizing from hints happens once; setPanelSize sets m_panelSized, so later shows keep that
    // size.
    if (!m_panelSized) {
        if (QLayout* layout = m_panel->layout())
            layout->activate();
        // A minimum width the dialog gave its panel counts too (the layout's hints do not carry it).
        setPanelSize(
            m_panel->sizeHint().expandedTo(m_panel->minimumSizeHint()).expandedTo(m_panel->minimumSize()));
        // The first show opens at the smallest size that fits the panel.
        resize(minimumSize());
    }
    // Wide enough for the caption in the title bar (it may change between openings); the panel stays
    // centred.
    const int captionWidth = WidgetMessageService::captionWidth(windowTitle());
    if (minimumWidth() < captionWidth)
        setMinimumWidth(captionWidth);
    if (width() < minimumWidth())
        resize(minimumWidth(), height());
    QDialog::showEvent(event);
    // The panel is placed after the base show, once the dialog has its final size.
    placePanel();
}

void CenteredPanelDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placePanel();
}

void CenteredPanelDialog::placePanel()
{
    const QSize outer = size();
    const QSize inner = m_panel->size();
    // Half the free space on each side, e.g. a 400x300 dialog and a 200x100 panel give (100, 100);
    // a panel larger than the dialog stays at 0.
    m_panel->move(qMax(0, (outer.width() - inner.width()) / 2),
                  qMax(0, (outer.height() - inner.height()) / 2));
}

} // namespace rc::shell
