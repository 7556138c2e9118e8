/*
 * Holds the small dialogs the shell keeps, plus a helper that places a window over another. The
 * error and information windows stay on top and show plain text. The reset dialog is a tickable
 * list read back in list order. The progress dialog disables one widget while it is visible. The
 * about box and the step-counting splash make up the rest.
 */
#include "shell/SmallWindows.h"

#include "shell/Icons.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace rc::shell {

// Centres the window on `over` when it is visible and not maximised, otherwise on the screen's
// available area, then pushes it back inside that area; e.g. available 0..1919 wide, over centred
// at x 1700, a 600-wide window: left 1400, capped at 1919-600+1 = 1320.
void centreOn(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    QScreen* screen = over ? over->screen() : window->screen();
    // Falls back to the primary screen when neither widget reports one.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // A maximised window fills the available area, even before the window manager has made it do so.
    const QRect area = over && over->isVisible() && !over->isMaximized() ? over->frameGeometry() : available;
    // With no usable area, the window is left where it is.
    if (!area.isValid())
        return;
    QRect placed(QPoint(), window->frameGeometry().size());
    placed.moveCenter(area.center());
    if (available.isValid()) {
        // QRect's right() and bottom() are inclusive, hence the +1 in each upper bound.
        placed.moveLeft(qMax(available.left(), qMin(placed.left(), available.right() - placed.width() + 1)));
        placed.moveTop(qMax(available.top(), qMin(placed.top(), available.bottom() - placed.height() + 1)));
    }
    window->move(placed.topLeft());
}

TfmErrors::TfmErrors(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_memo(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("fmErrors"));
    setWindowTitle(QStringLiteral("Ошибки"));
    m_memo->setReadOnly(true);
    auto* clear = new QPushButton(QStringLiteral("Очистить"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(clear, &QPushButton::clicked, m_memo, &QPlainTextEdit::clear);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_memo);
    layout->addLayout(buttons);
    resize(420, 300);
}

void TfmErrors::append(const QString& line)
{
    m_memo->appendPlainText(line);
}

QString TfmErrors::text() const
{
    return m_memo->toPlainText();
}

void TfmErrors::closeEvent(QCloseEvent* event)
{
    // Closing empties the log, so the next opening shows only new errors.
    m_memo->clear();
    QWidget::closeEvent(event);
}

TfmInformation::TfmInformation(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_memo(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("fmInformation"));
    setWindowTitle(QStringLiteral("Предупреждение"));
    // It can show without taking focus from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_memo->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_memo);
    resize(360, 200);
}

void TfmInformation::setLines(const QStringList& lines)
{
    m_memo->setPlainText(lines.join(u'\n'));
}

QString TfmInformation::text() const
{
    return m_memo->toPlainText();
}

TfmBreak::TfmBreak(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_list(new QListWidget(panel()))
{
    setObjectName(QStringLiteral("fmBreak"));
    setWindowTitle(QStringLiteral("Сброс"));
    m_list->setMinimumSize(240, 180);
    auto* all = new QPushButton(QStringLiteral("Все"), panel());
    auto* ok = new QPushButton(QStringLiteral("ОК"), panel());
    auto* close = new QPushButton(QStringLiteral("Закрыть"), panel());
    ok->setDefault(true);
    connect(all, &QPushButton::clicked, this, &TfmBreak::checkAll);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_list);
    layout->addLayout(buttons);
}

void TfmBreak::setEntries(const QStringList& entries)
{
    // Replaces all entries; each is tickable and starts unticked, and the flags leave it
    // unselectable.
    m_list->clear();
    for (const QString& entry : entries) {
        auto* item = new QListWidgetItem(entry, m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

QStringList TfmBreak::checkedEntries() const
{
    QStringList result;
    // The ticked texts are returned in list order.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            result.append(m_list->item(i)->text());
    return result;
}

void TfmBreak::checkAll()
{
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(Qt::Checked);
}

TfmProgress::TfmProgress(QWidget* blocked, QWidget* parent)
    : QDialog(parent)
    , m_blocked(blocked)
    , m_gauge(new QProgressBar(this))
{
    setObjectName(QStringLiteral("fmProgress"));
    setWindowTitle(QStringLiteral("Загрузка идет"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_gauge);
    resize(360, 70);
}

void TfmProgress::showEvent(QShowEvent* event)
{
    // Together with hideEvent, the blocked widget stays disabled exactly while the dialog is
    // visible, however it is hidden.
    if (m_blocked)
        m_blocked->setEnabled(false);
    QDialog::showEvent(event);
}

void TfmProgress::hideEvent(QHideEvent* event)
{
    if (m_blocked)
        m_blocked->setEnabled(true);
    QDialog::hideEvent(event);
}

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    auto* picture = new QLabel(this);
    picture->setPixmap(ringPicture(64));
    // Shows the application version, or a fixed text when none is set.
    auto* text = new QLabel(QStringLiteral("Центр управления \"Магистраль-N4\"\nверсия %1")
                                .arg(QCoreApplication::applicationVersion().isEmpty()
                                         ? QStringLiteral("2.7")
                                         : QCoreApplication::applicationVersion()),
                            this);
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

TfSplash::TfSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("fSplash"));
    setWindowTitle(QStringLiteral("Загружается RavenShell"));
    auto* picture = new QLabel(this);
    picture->setPixmap(ringPicture(96));
    picture->setAlignment(Qt::AlignCenter);
    auto* label = new QLabel(QStringLiteral("ЦУ \"Магистраль-N4\" версия 2.7"), this);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    label->setFont(font);
    // advance() never passes `steps`, so surplus steps leave the bar full.
    m_bar->setRange(0, steps);
    m_bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(label);
    layout->addWidget(m_bar);
    resize(380, 220);
    // Centred on the primary screen when there is one; otherwise it stays where Qt puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfSplash::advance()
{
    m_bar->setValue(qMin(m_bar->value() + 1, steps));
    // repaint() paints at once instead of scheduling, so the step shows even while start-up work
    // keeps the thread busy.
    if (isVisible())
        m_bar->repaint();
}

int TfSplash::position() const
{
    return m_bar->value();
}

void TfSplash::mousePressEvent(QMouseEvent*)
{
    // A click puts the splash away, as splash screens do.
    close();
}

} // namespace rc::shell
