#pragma once

#include <QDialog>
#include <QPointer>

class QPushButton;

namespace rc::shell {

// A small modal window whose content lives on one panel. The panel keeps its size and stays
// centred when the window is resized (left and top 0 when the window is smaller), and the window
// cannot be made smaller than the panel plus 20 pixels in each direction (the caption comes on top
// of that, as the window manager draws it). Subclasses lay out their controls on panel().
class CenteredPanelDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int panelMargin = 20;

    explicit CenteredPanelDialog(QWidget* parent = nullptr);

    QWidget* panel() const { return m_panel; }

    // Fixes the panel's size (by default its size hint when first shown).
    void setPanelSize(const QSize& size);
    // The default button and the field with the keyboard focus each time the window opens.
    void setOpeningFocus(QPushButton* defaultButton, QWidget* focus);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanel();

    QWidget* m_panel;
    bool m_panelSized = false;
    QPointer<QPushButton> m_defaultButton;
    QPointer<QWidget> m_openingFocus;
};

} // namespace rc::shell
