/*
 * Builds the journal cleaning window and its date pickers that refuse typed keys. showFor() resets
 * it to the whole journal with both dates today; clean() checks the request, asks for
 * confirmation, marks it pending, disables "Очистить" and emits requested(). A pending request
 * ends in one of two ways: finishCleaning(), which hides the window, or closing or rejecting the
 * window, which emits cancelled(). While a request is pending, further clicks on "Очистить" do
 * nothing.
 */
#include "journal/gui/TfmSelectDate.h"

#include "journal/JournalCleaner.h"
#include "journal/gui/TfmFilter.h"
#include "shell/MessageService.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace rc::journal {

PickedDateEdit::PickedDateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
}

// Tab, Enter and Escape are ignored so they travel on to the dialog; F4 and Alt+Down go to
// QDateEdit, which opens the calendar; every other key, plain Down included, is accepted and
// dropped, so the date cannot be typed.
void PickedDateEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->ignore(); // the dialog's own keys
        return;
    case Qt::Key_F4:
        QDateEdit::keyPressEvent(event);
        return;
    case Qt::Key_Down:
        if (event->modifiers() & Qt::AltModifier) {
            QDateEdit::keyPressEvent(event);
            return;
        }
        break;
    default:
        break;
    }
    event->accept(); // typed keys change nothing
}

TfmSelectDate::TfmSelectDate(rc::shell::MessageService& messages, QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_messages(messages)
    , m_all(new QRadioButton(QStringLiteral("Очистить весь журнал"), panel()))
    , m_period(new QRadioButton(QStringLiteral("Очистить за период"), panel()))
    , m_periodBox(new QGroupBox(QStringLiteral("Период"), panel()))
    , m_from(new PickedDateEdit(m_periodBox))
    , m_to(new PickedDateEdit(m_periodBox))
    , m_clean(new QPushButton(QStringLiteral("Очистить"), panel()))
{
    setObjectName(QStringLiteral("fmSelectDate"));
    setWindowTitle(caption());
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false); // the journal stays usable while the request waits for the monitoring engine
    m_all->setObjectName(QStringLiteral("RadioAll"));
    m_period->setObjectName(QStringLiteral("RadioPeriod"));
    m_from->setObjectName(QStringLiteral("DateFrom"));
    m_to->setObjectName(QStringLiteral("DateTo"));
    m_clean->setObjectName(QStringLiteral("BtClean"));
    auto* cancel = new QPushButton(QStringLiteral("Отменить"), panel());
    cancel->setObjectName(QStringLiteral("BtCancel"));
    m_clean->setDefault(true);
    cancel->setAutoDefault(false);

    auto* periodLayout = new QHBoxLayout(m_periodBox);
    periodLayout->addWidget(new QLabel(QStringLiteral("С"), m_periodBox));
    periodLayout->addWidget(m_from);
    periodLayout->addWidget(new QLabel(QStringLiteral("по"), m_periodBox));
    periodLayout->addWidget(m_to);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_clean);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_all);
    layout->addWidget(m_period);
    layout->addWidget(m_periodBox);
    layout->addLayout(buttons);

    // The radio buttons are exclusive, so a change of either toggles "Очистить весь журнал" and
    // reaches updatePeriod.
    connect(m_all, &QRadioButton::toggled, this, &TfmSelectDate::updatePeriod);
    // Only changes of "С" warn; changes of "по" do not.
    connect(m_from, &QDateEdit::dateChanged, this, &TfmSelectDate::warnIfReversed);
    connect(m_clean, &QPushButton::clicked, this, &TfmSelectDate::clean);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    m_all->setChecked(true);
    updatePeriod();
}

void TfmSelectDate::showFor(const QDate& today)
{
    // Resetting the pending flag here emits no cancelled().
    m_pending = false;
    m_clean->setEnabled(true);
    m_all->setChecked(true);
    {
        // The blocker stops a warning midway: with old dates up to the 5th and today the 10th,
        // setting "С" first would briefly reverse the pair. "по" is set next, so the pair ends up
        // equal.
        const QSignalBlocker block(m_from);
        m_from->setDate(today);
    }
    m_to->setDate(today);
    updatePeriod();
    show();
    raise();
    activateWindow();
    m_clean->setFocus();
}

CleaningRequest TfmSelectDate::request() const
{
    CleaningRequest r;
    r.period = m_period->isChecked();
    r.from = m_from->date();
    r.to = m_to->date();
    return r;
}

void TfmSelectDate::updatePeriod()
{
    m_periodBox->setEnabled(m_period->isChecked());
}

void TfmSelectDate::warnIfReversed()
{
    if (m_from->date() > m_to->date())
        m_messages.warning(TfmFilter::reversedPeriodText(), QStringLiteral("Внимание"));
}

void TfmSelectDate::clean()
{
    if (m_pending)
        return;
    // Validity is checked before the confirmation, so a refused request never asks.
    if (!request().isValid()) {
        // A reversed period would remove nothing: refused, nothing journalled.
        m_messages.warning(TfmFilter::reversedPeriodText(), QStringLiteral("Внимание"));
        return;
    }
    if (!m_messages.confirm(QStringLiteral("Хотите очистить?"), QStringLiteral("Подтверждение")))
        return;
    // The flag is set before the signal, so handlers see isPending() true.
    m_pending = true;
    m_clean->setEnabled(false);
    emit requested();
}

// hide() raises no close event, so a finished request does not emit cancelled().
void TfmSelectDate::finishCleaning()
{
    m_pending = false;
    m_clean->setEnabled(true);
    hide();
}

void TfmSelectDate::closeEvent(QCloseEvent* event)
{
    // Only a pending request is cancelled; a close with nothing pending emits nothing.
    if (m_pending) {
        m_pending = false;
        m_clean->setEnabled(true);
        emit cancelled();
    }
    CenteredPanelDialog::closeEvent(event);
}

void TfmSelectDate::showEvent(QShowEvent* event)
{
    CenteredPanelDialog::showEvent(event);
    // Wide enough for the caption (the panel alone would make it narrower).
    const int wanted = fontMetrics().horizontalAdvance(caption()) + 120;
    if (width() < wanted)
        resize(wanted, height());
}

void TfmSelectDate::reject()
{
    // Escape goes through reject(), which hides the dialog without a close event, so a pending
    // request is cancelled here as well.
    if (m_pending) {
        m_pending = false;
        m_clean->setEnabled(true);
        emit cancelled();
    }
    CenteredPanelDialog::reject();
}

} // namespace rc::journal
