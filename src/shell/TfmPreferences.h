#pragma once

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <functional>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QTabWidget;

namespace rc::shell {

struct ShellContext;

// A colour swatch: pressing the mouse on it sinks its frame, releasing raises it again and asks for a colour
// (the standard colour dialog, preset to the swatch's colour, through the message service).
class ColorSwatch : public QFrame
{
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // Where the colour is asked (returns nothing when cancelled).
    void setChooser(std::function<std::optional<QColor>(const QColor&)> chooser)
    {
        m_chooser = std::move(chooser);
    }
    // Asks for a colour now (as a click does).
    void choose();

signals:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor m_color;
    std::function<std::optional<QColor>(const QColor&)> m_chooser;
};

// "Системные настройки" (caption "Центр управления "Магистраль-N4" - <Системные настройки>"): page "Система"
// with "Запускать при старте системы" (ticking writes the desktop session's autostart entry, unticking
// removes it; the box is unticked at every start) and the least pause between two polling rounds of a ring
// (stored and passed to the running engine when the dialog closes), page "Цвета" with the two colours of the
// port matrix.
// Showing it hides the tray icon; closing it shows the icon again and, when anything changed, journals
// option 69.
class TfmPreferences : public QDialog
{
    Q_OBJECT
public:
    static QString caption()
    {
        return QStringLiteral("Центр управления \"Магистраль-N4\" - <Системные настройки>");
    }

    explicit TfmPreferences(ShellContext& ctx, QWidget* parent = nullptr);

    // Shows the dialog modally (the settings dialog of the tray menu).
    void showSettings();

    QCheckBox* autostartBox() const { return m_autostart; }
    QDoubleSpinBox* pollIntervalBox() const { return m_pollInterval; }
    ColorSwatch* redSwatch() const { return m_red; }
    ColorSwatch* greenSwatch() const { return m_green; }
    QTabWidget* pages() const { return m_pages; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void autostartToggled(bool on);

    ShellContext& m_ctx;
    QTabWidget* m_pages;
    QCheckBox* m_autostart;
    QDoubleSpinBox* m_pollInterval;
    ColorSwatch* m_red;
    ColorSwatch* m_green;
    bool m_trayWasShown = false;
    bool m_shownAutostart = false;
    QColor m_shownRed;
    QColor m_shownGreen;
    qint64 m_shownPollIntervalMs = 0;
};

} // namespace rc::shell
