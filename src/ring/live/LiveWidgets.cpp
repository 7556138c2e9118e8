/*
 * Implements three small widgets: a message label, a collapsible group and a waiting dialog.
 * MessagePanel keeps the last colour in m_color and writes colour and weight into its own palette
 * and font, so each message replaces the look of the one before. CollapsibleGroup uses its
 * checkable header button as the only record of its state: the button's toggled signal shows or
 * hides the content, turns the arrow and re-emits toggled. TfmOzid is a window-modal, stay-on-top
 * dialog holding one large green label.
 */
#include "ring/live/LiveWidgets.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace rc::ring::live {

MessagePanel::MessagePanel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    // One text line plus a few pixels, so the panel keeps its height even while it shows no text.
    setMinimumHeight(fontMetrics().height() + 6);
}

void MessagePanel::showMessage(const QString& text, const QColor& color, bool bold)
{
    m_color = color;
    QFont f = font();
    f.setBold(bold);
    setFont(f);
    QPalette p = palette();
    // An invalid colour, which is the default argument, falls back to the default palette's text
    // colour instead of keeping the previous message's colour.
    p.setColor(QPalette::WindowText, color.isValid() ? color : QPalette().color(QPalette::WindowText));
    setPalette(p);
    setText(text);
}

void MessagePanel::showRecord(const QVariantMap& values)
{
    const QString color = values.value(QStringLiteral("color")).toString();
    // Stays invalid for any other or missing "color" value, and showMessage turns that into the
    // default text colour.
    QColor c;
    if (color == QStringLiteral("red"))
        c = colors::red();
    else if (color == QStringLiteral("green"))
        c = colors::green();
    showMessage(values.value(QStringLiteral("text")).toString(), c,
                values.value(QStringLiteral("bold")).toBool());
}

CollapsibleGroup::CollapsibleGroup(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_header(new QToolButton(this))
    , m_content(new QWidget(this))
    , m_layout(new QVBoxLayout(m_content))
{
    m_header->setText(caption);
    m_header->setCheckable(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setAutoRaise(false);
    QFont f = m_header->font();
    f.setBold(true);
    m_header->setFont(f);
    m_layout->setContentsMargins(8, 4, 4, 6);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_content);
    // Only a real change of the checked state emits toggled, so setExpanded with the current state
    // does nothing here.
    connect(m_header, &QToolButton::toggled, this, [this](bool on) {
        m_content->setVisible(on);
        m_header->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        emit toggled(on);
    });
    // The collapsed look is set directly, because the button starts unchecked and no toggled
    // signal would ever set it.
    m_header->setArrowType(Qt::RightArrow);
    m_content->setVisible(false);
}

bool CollapsibleGroup::isExpanded() const
{
    return m_header->isChecked();
}

void CollapsibleGroup::setExpanded(bool expanded)
{
    m_header->setChecked(expanded);
}

TfmOzid::TfmOzid(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fmOzid"));
    setWindowTitle(QStringLiteral("Ожидание"));
    setWindowModality(Qt::WindowModal);
    auto* label = new QLabel(QStringLiteral("Подождите,пожалуйста"), this);
    label->setObjectName(QStringLiteral("Panel1"));
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 8);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colors::green());
    label->setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->addWidget(label);
}

void TfmOzid::keyPressEvent(QKeyEvent* event)
{
    // Ignoring Escape keeps QDialog from rejecting, so only code closes the window.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace rc::ring::live
