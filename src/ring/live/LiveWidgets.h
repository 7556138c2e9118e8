#pragma once

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// Small widgets the live windows of a half-set share.
namespace rc::ring::live {

// The colours of the windows' texts and highlights.
namespace colors {
inline QColor red()
{
    return QColor(Qt::red);
}
inline QColor green()
{
    return QColor(0, 128, 0);
}
inline QColor lightBlue()
{
    return QColor(0xad, 0xd8, 0xe6);
} // a value just read
inline QColor skyBlue()
{
    return QColor(0x87, 0xce, 0xeb);
} // the row being read
} // namespace colors

// A label that shows the engine's messages: a text in a colour ("red", "green" or none), bold or regular.
class MessagePanel : public QLabel
{
    Q_OBJECT
public:
    explicit MessagePanel(QWidget* parent = nullptr);

    void showMessage(const QString& text, const QColor& color = {}, bool bold = false);
    // A message record of the engine: "text", "color", "bold".
    void showRecord(const QVariantMap& values);
    QColor color() const { return m_color; }
    bool isBold() const { return font().bold(); }

private:
    QColor m_color;
};

// A group with a caption bar that expands and collapses its content (the groups of the current-states
// window). Its object name is the group's name; toggled() tells when it opens or closes.
class CollapsibleGroup : public QWidget
{
    Q_OBJECT
public:
    CollapsibleGroup(const QString& caption, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QVBoxLayout* contentLayout() const { return m_layout; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* header() const { return m_header; }

signals:
    void toggled(bool expanded);

private:
    QToolButton* m_header;
    QWidget* m_content;
    QVBoxLayout* m_layout;
};

// "Ожидание": the waiting window shown while a transaction is being finished. It stays on top, is centred
// on its parent and has no logic of its own; the engine's records close it.
class TfmOzid : public QDialog
{
    Q_OBJECT
public:
    explicit TfmOzid(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override; // Escape does not close it
};

} // namespace rc::ring::live
