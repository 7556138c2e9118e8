/*
 * Builds the modal windows for jobs on one half-set and connects them to the monitoring engine.
 * TfmBreakTrer is a standalone checklist dialog: ticks decide which of its controls are enabled,
 * and the caller reads the ticked tracts and kinds once it closes. The command windows derive from
 * ControlDialog, which publishes a DialogState entry on the request board with a tag and an
 * optional payload, withdraws that entry in done(), and passes the engine's windowRecord signal to
 * the subclass's onRecord only when the record matches its window kind and device. Each open()
 * stores the half-set, resets its widgets, publishes or prepares a request and then runs exec(),
 * after which records fill the panel and re-enable buttons. TfmTres also reads its stored values
 * from the database and retries a failed read after a pause.
 */
#include "ring/live/ControlDialogs.h"

#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "ring/live/LiveWidgets.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"
#include "shell/UserJournal.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

namespace rc::ring::live {

using rc::link::DialogState;
using rc::link::TractErrorKind;
using rc::link::WindowKind;
namespace text = rc::link::control::text;
namespace records = rc::link::control::records;

namespace {

constexpr int RetryPauseMs = 5000; // an unreachable half-set's reserve tracts are read again after this pause

// Joins ring, name and suffix into a title, e.g. ring "R1", name "A" and what "X" give
// "[R1]-[A]-X".
QString caption(const QString& ring, const QString& name, const QString& what)
{
    return QStringLiteral("[") + ring + QStringLiteral("]-[") + name + QStringLiteral("]-") + what;
}

// The item is created with the list as parent, so the list inserts and owns it. It is enabled and
// checkable but not selectable, so a click only toggles its tick.
QListWidgetItem* checkItem(QListWidget* list, const QString& text)
{
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

// Counts ticked entries by walking the whole list; an empty list gives 0.
int checkedCount(const QListWidget* list)
{
    int n = 0;
    for (int i = 0; i < list->count(); ++i)
        n += list->item(i)->checkState() == Qt::Checked ? 1 : 0;
    return n;
}

} // namespace

// --- TfmBreakTrer
// -------------------------------------------------------------------------------------------

TfmBreakTrer::TfmBreakTrer(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_tracts(new QListWidget(panel()))
    , m_kinds(new QListWidget(panel()))
    , m_allTracts(new QPushButton(QStringLiteral("Все"), panel()))
    , m_noTracts(new QPushButton(QStringLiteral("Откл"), panel()))
    , m_allKinds(new QPushButton(QStringLiteral("Все"), panel()))
    , m_noKinds(new QPushButton(QStringLiteral("Откл"), panel()))
    , m_reset(new QPushButton(QStringLiteral("Сброс"), panel()))
    , m_close(new QPushButton(QStringLiteral("Закрыть"), panel()))
{
    setObjectName(QStringLiteral("fmBreakTrer"));
    setWindowTitle(QStringLiteral("Сброс ошибок по трактам"));
    m_tracts->setObjectName(QStringLiteral("CheckListBox1"));
    m_kinds->setObjectName(QStringLiteral("CheckListBox2"));
    m_tracts->setMinimumSize(150, 220);
    m_kinds->setMinimumSize(150, 220);
    // Enter triggers "Сброс", and "Закрыть" does not take Enter when it has focus.
    m_reset->setDefault(true);
    m_reset->setAutoDefault(true);
    m_close->setAutoDefault(false);

    // Each list spans two columns with its "Все"/"Откл" pair beneath it; the bottom row spans all
    // four columns.
    auto* grid = new QGridLayout(panel());
    grid->addWidget(m_tracts, 0, 0, 1, 2);
    grid->addWidget(m_allTracts, 1, 0);
    grid->addWidget(m_noTracts, 1, 1);
    grid->addWidget(m_kinds, 0, 2, 1, 2);
    grid->addWidget(m_allKinds, 1, 2);
    grid->addWidget(m_noKinds, 1, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_reset);
    bottom->addWidget(m_close);
    grid->addLayout(bottom, 2, 0, 1, 4);

    // Any tick change in either list re-evaluates the enabling rules; checkAll sets states item by
    // item, so bulk changes also reach applyRules.
    connect(m_tracts, &QListWidget::itemChanged, this, &TfmBreakTrer::applyRules);
    connect(m_kinds, &QListWidget::itemChanged, this, &TfmBreakTrer::applyRules);
    connect(m_allTracts, &QPushButton::clicked, this, [this] { checkAll(m_tracts, true); });
    connect(m_noTracts, &QPushButton::clicked, this, [this] { checkAll(m_tracts, false); });
    connect(m_allKinds, &QPushButton::clicked, this, [this] { checkAll(m_kinds, true); });
    connect(m_noKinds, &QPushButton::clicked, this, [this] { checkAll(m_kinds, false); });
    // accept() runs only while "Сброс" is enabled, so the dialog cannot be accepted without a
    // tract and a kind ticked.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_reset->isEnabled())
            accept();
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmBreakTrer::checkAll(QListWidget* list, bool checked)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// The blockers keep clear() and the inserts from calling applyRules for each item; the rules are
// applied once at the end, while the blockers are still in scope.
void TfmBreakTrer::fill(const QStringList& tracts, const QList<TractErrorKind>& kinds)
{
    const QSignalBlocker blockTracts(m_tracts);
    const QSignalBlocker blockKinds(m_kinds);
    m_tracts->clear();
    m_kinds->clear();
    for (const QString& tract : tracts)
        checkItem(m_tracts, tract);
    // The texts come from tractErrorName and checkedKinds turns them back with
    // parseTractErrorKind, so those two must agree.
    for (TractErrorKind kind : kinds)
        checkItem(m_kinds, rc::link::tractErrorName(kind));
    applyRules();
    m_tracts->setFocus();
}

// Kinds are usable only while a tract is ticked, and "Сброс" needs both. Example: one tract ticked
// and no kind ticked gives an enabled kinds list and a disabled "Сброс"; unticking that tract
// disables the kinds again without clearing their ticks.
void TfmBreakTrer::applyRules()
{
    const bool tract = checkedCount(m_tracts) > 0;
    m_kinds->setEnabled(tract);
    m_allKinds->setEnabled(tract);
    m_noKinds->setEnabled(tract);
    m_reset->setEnabled(tract && checkedCount(m_kinds) > 0);
}

// Returns ticked tract texts in list order; empty when nothing is ticked.
QStringList TfmBreakTrer::checkedTracts() const
{
    QStringList out;
    for (int i = 0; i < m_tracts->count(); ++i)
        if (m_tracts->item(i)->checkState() == Qt::Checked)
            out << m_tracts->item(i)->text();
    return out;
}

// A ticked entry whose text does not parse as a kind is left out silently.
QList<TractErrorKind> TfmBreakTrer::checkedKinds() const
{
    QList<TractErrorKind> out;
    for (int i = 0; i < m_kinds->count(); ++i)
        if (m_kinds->item(i)->checkState() == Qt::Checked)
            if (const std::optional<TractErrorKind> kind =
                    rc::link::parseTractErrorKind(m_kinds->item(i)->text()))
                out << *kind;
    return out;
}

// --- ControlDialog
// ------------------------------------------------------------------------------------------

ControlDialog::ControlDialog(rc::shell::ShellContext& ctx, WindowKind kind, QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_ctx(ctx)
    , m_kind(kind)
    , m_panel(new MessagePanel(panel()))
{
    m_panel->setObjectName(QStringLiteral("Panel3"));
    // Without an engine the dialog never gets records. Every dialog receives every record and
    // filters in takeRecord.
    if (m_ctx.engine)
        connect(m_ctx.engine, &rc::shell::EngineBridge::windowRecord, this, &ControlDialog::takeRecord);
}

void ControlDialog::setHalfSet(const HalfSetRef& halfSet)
{
    m_halfSet = halfSet;
}

void ControlDialog::setCaption(const QString& text)
{
    setWindowTitle(text);
    // Activating the layout first makes sizeHint reflect the current widgets before it is
    // measured.
    if (QLayout* l = panel()->layout())
        l->activate();
    // Room for the caption and the window manager's buttons beside it.
    const int captionWidth = QFontMetrics(font()).horizontalAdvance(text) + 140;
    // The panel gets the larger of its hint, its minimum hint and the caption width, e.g. a
    // caption 300 pixels wide asks for at least 440.
    setPanelSize(
        panel()->sizeHint().expandedTo(panel()->minimumSizeHint()).expandedTo(QSize(captionWidth, 0)));
}

// Gives 0 when there is no board, no entry for this kind, or the entry is not showing; otherwise
// the tag last published. retryRead treats a non-zero tag as a job still pending.
int ControlDialog::requestTag() const
{
    if (!m_ctx.board)
        return 0;
    const std::optional<DialogState> state = m_ctx.board->find<DialogState>(m_kind);
    return state && state->showing ? state->buttonTag : 0;
}

// The device data is copied from m_halfSet, so setHalfSet must come first. Tag 0 publishes a
// showing entry without raising the new-job flag; without a board nothing is published.
void ControlDialog::request(int tag, const rc::link::Script& payload)
{
    if (!m_ctx.board)
        return;
    DialogState state;
    state.kind = m_kind;
    // Only id, serial, name, ring and gateway travel to the board; ringName stays in the dialog.
    state.device = {m_halfSet.id, m_halfSet.serial, m_halfSet.name, m_halfSet.ring, m_halfSet.gateway};
    state.showing = true;
    state.buttonTag = tag;
    state.payload = payload;
    m_ctx.board->publish(state);
    if (tag != 0)
        m_ctx.board->raiseNewJob();
}

void ControlDialog::withdraw()
{
    if (!m_ctx.board)
        return;
    DialogState state;
    state.kind = m_kind;
    // Only the kind is set, so the rest of the entry keeps DialogState's defaults.
    m_ctx.board->publish(state); // not showing, no request
}

void ControlDialog::done(int result)
{
    // Withdrawing before the base done means every close path (accept, reject, Escape) clears the
    // board entry.
    withdraw();
    CenteredPanelDialog::done(result);
}

void ControlDialog::takeRecord(const rc::link::WindowRecord& record)
{
    // Records for another kind, another device, or a hidden window are dropped, so records
    // arriving after the window has closed change nothing.
    if (record.window != m_kind || record.device != m_halfSet.id || !isVisible())
        return;
    onRecord(record.what, record.values);
}

// --- TfmTres
// --------------------------------------------------------------------------------------------------

TfmTres::TfmTres(rc::shell::ShellContext& ctx, QWidget* parent)
    : ControlDialog(ctx, WindowKind::ReserveTract, parent)
    , m_ok(new QPushButton(QStringLiteral("ОК"), panel()))
    , m_close(new QPushButton(QStringLiteral("Закрыть"), panel()))
    , m_retry(new QTimer(this))
{
    setObjectName(QStringLiteral("fmTres"));
    setWindowTitle(QStringLiteral("Задание резервного тракта"));
    m_panel->setObjectName(QStringLiteral("pnMessage"));
    m_ok->setObjectName(QStringLiteral("cxButton1"));
    m_ok->setDefault(true);
    m_close->setAutoDefault(false);
    // One column per board with its label above its list; the message panel and the buttons span
    // three columns below.
    auto* grid = new QGridLayout(panel());
    for (int b = 1; b <= rc::link::BoardCount; ++b) {
        auto* label = new QLabel(QStringLiteral("%1 плата").arg(b), panel());
        auto* list = new QComboBox(panel());
        list->setObjectName(QStringLiteral("cxComboBox%1").arg(b));
        // The loop runs from 0 to TractsPerBoard inclusive, so each list has TractsPerBoard + 1
        // entries and the index of an entry equals its n.
        for (int n = 0; n <= rc::link::TractsPerBoard; ++n)
            list->addItem(rc::link::control::reserveTractItem(b, n));
        list->setMaxVisibleItems(22);
        list->setMinimumWidth(120);
        // Choosing an entry by the user clears any message left from the last job.
        connect(list, &QComboBox::activated, this, [this] { m_panel->showMessage(QString()); });
        label->setBuddy(list);
        grid->addWidget(label, 0, b - 1);
        grid->addWidget(list, 1, b - 1);
        m_lists << list;
    }
    grid->addWidget(m_panel, 2, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);
    grid->addLayout(buttons, 3, 0, 1, 3);
    connect(m_ok, &QPushButton::clicked, this, &TfmTres::accept);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Single-shot, so each failure leads to at most one new read; a further failure starts it
    // again from onRecord.
    m_retry->setSingleShot(true);
    m_retry->setInterval(RetryPauseMs);
    connect(m_retry, &QTimer::timeout, this, &TfmTres::retryRead);
}

// Works on a copy: name, serial and the three stored indexes come from a visible devices row,
// gateway and ringName from namering. No such device row, or a database error, returns Rejected
// without showing the window.
int TfmTres::open(const HalfSetRef& halfSet)
{
    HalfSetRef h = halfSet;
    std::array<int, 3> stored{0, 0, 0};
    try {
        QSqlQuery device = rc::db::execOrThrow(
            m_ctx.db(),
            QStringLiteral("select name,serialnumber,tresplate1,tresplate2,tresplate3 from devices where "
                           "visible=true and id=?"),
            {halfSet.id});
        if (!device.next())
            return QDialog::Rejected;
        h.name = device.value(0).toString();
        h.serial = device.value(1).toString();
        for (int b = 0; b < 3; ++b)
            stored[std::size_t(b)] = device.value(2 + b).toInt();
        QSqlQuery ring = rc::db::execOrThrow(
            m_ctx.db(), QStringLiteral("select ip,name from namering where kod=?"), {halfSet.ring});
        // When the ring row is missing, gateway and ringName keep the values passed in.
        if (ring.next()) {
            h.gateway = ring.value(0).toString();
            h.ringName = ring.value(1).toString();
        }
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return QDialog::Rejected;
    }
    setHalfSet(h);
    setCaption(caption(h.ringName, h.name, QStringLiteral("Задание резервного тракта")));
    // Stored values are clamped into the list range: a value above TractsPerBoard selects the last
    // entry, a negative one the first.
    for (int b = 0; b < 3; ++b)
        m_lists[b]->setCurrentIndex(std::clamp(stored[std::size_t(b)], 0, rc::link::TractsPerBoard));
    // The lists stay locked until the read that showEvent requests ends with Failed, jobEnd or
    // break.
    setEditable(false);
    m_panel->showMessage(QString());
    // Stops a retry left pending from an earlier opening.
    m_retry->stop();
    return exec();
}

// Each showing sends a read request with tag 2, then puts focus on "Закрыть".
void TfmTres::showEvent(QShowEvent* event)
{
    ControlDialog::showEvent(event);
    m_panel->showMessage(text::PleaseWaitTres, colors::green());
    request(2);
    m_close->setFocus();
}

// Each entry is the list's current index, which equals the tract number chosen on that board.
rc::link::control::ReserveTracts TfmTres::indexes() const
{
    rc::link::control::ReserveTracts out{};
    for (int b = 0; b < 3; ++b)
        out[std::size_t(b)] = m_lists[b]->currentIndex();
    return out;
}

void TfmTres::accept()
{
    // "ОК" writes the lists into the half-set; the window stays open and shows how it went. What was written
    // is stored into the database by the engine once the half-set has confirmed it.
    if (!m_ok->isEnabled())
        return;
    // A pending retry must not start a read over the write being sent here.
    m_retry->stop();
    setEditable(false);
    m_panel->showMessage(QString());
    request(1, rc::link::control::reserveTractScript(indexes()));
}

void TfmTres::setEditable(bool editable)
{
    for (QComboBox* list : std::as_const(m_lists))
        list->setEnabled(editable);
    m_ok->setEnabled(editable);
}

// Nothing happens if the window has been closed or a job is already on the board, e.g. a write
// started during the pause.
void TfmTres::retryRead()
{
    if (!isVisible() || requestTag() != 0)
        return;
    m_panel->showMessage(text::PleaseWaitTres, colors::green());
    request(2);
}

void TfmTres::onRecord(const QString& what, const QVariantMap& values)
{
    // list() takes a 1-based board number and gives null outside the lists, so a record for an
    // unknown board is ignored.
    if (what == records::Board) {
        const int b = values.value(QStringLiteral("board")).toInt();
        if (QComboBox* l = list(b))
            l->setCurrentIndex(values.value(QStringLiteral("index")).toInt());
    } else if (what == records::Message) {
        m_panel->showRecord(values);
    } else if (what == records::Failed) {
        setEditable(true);
        // Only a failed read is retried; after a failed write the operator can press "ОК" again.
        if (!values.value(QStringLiteral("write")).toBool())
            m_retry->start(); // read again after a pause, while polling goes on
    } else if (what == QStringLiteral("jobEnd")) {
        setEditable(true);
    } else if (what == QStringLiteral("break")) {
        m_panel->showMessage(text::BrokenLink, colors::red());
        setEditable(true);
    }
}

// --- TfmUnSet
// -------------------------------------------------------------------------------------------------

TfmUnSet::TfmUnSet(rc::shell::ShellContext& ctx, QWidget* parent)
    : ControlDialog(ctx, WindowKind::HalfSetReset, parent)
    , m_reset(new QPushButton(QStringLiteral("Сброс"), panel()))
    , m_close(new QPushButton(QStringLiteral("Закрыть"), panel()))
{
    setObjectName(QStringLiteral("fmUnSet"));
    setWindowTitle(QStringLiteral("Сброс полукомплекта"));
    m_reset->setObjectName(QStringLiteral("cxButton1"));
    // Enter does not reset a half-set: "Закрыть" is the default button.
    m_close->setDefault(true);
    m_reset->setAutoDefault(false);
    m_panel->setMinimumSize(360, 40);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_reset);
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_reset, &QPushButton::clicked, this, &TfmUnSet::reset);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Publishes a showing entry with tag 0, so no job is flagged until "Сброс" sends tag 1.
int TfmUnSet::open(const HalfSetRef& halfSet)
{
    setHalfSet(halfSet);
    m_panel->showMessage(QStringLiteral("Сбросить полукомплект ") + halfSet.name + QStringLiteral("?"));
    m_reset->setEnabled(true);
    m_close->setFocus();
    request(0);
    return exec();
}

// Disabling the button prevents a second request while the reset runs. Failed and break re-enable
// it; jobEnd does not, so after success it stays disabled until the next open().
void TfmUnSet::reset()
{
    if (!m_reset->isEnabled())
        return;
    m_panel->showMessage(text::PleaseWait, colors::green(), true);
    m_reset->setEnabled(false);
    request(1);
}

void TfmUnSet::onRecord(const QString& what, const QVariantMap& values)
{
    if (what == records::Message) {
        m_panel->showRecord(values);
    } else if (what == records::Failed) {
        m_reset->setEnabled(true); // the operator may try again
    } else if (what == QStringLiteral("jobEnd")) {
        // A jobEnd text from the engine wins over ResetDone.
        m_panel->showMessage(values.value(QStringLiteral("text"), text::ResetDone).toString(),
                             colors::green(), true);
    } else if (what == QStringLiteral("break")) {
        m_panel->showMessage(text::BrokenLink, colors::red(), true);
        m_reset->setEnabled(true);
    }
}

// --- TfmUnSet1
// ------------------------------------------------------------------------------------------------

TfmUnSet1::TfmUnSet1(rc::shell::ShellContext& ctx, QWidget* parent)
    : ControlDialog(ctx, WindowKind::ControlRestore, parent)
    , m_question(new QLabel(QStringLiteral("Восстановить контроль управления?"), panel()))
    , m_restore(new QPushButton(QStringLiteral("Восстановление"), panel()))
    , m_close(new QPushButton(QStringLiteral("Закрыть"), panel()))
{
    setObjectName(QStringLiteral("fmUnSet1"));
    setWindowTitle(QStringLiteral("Восстановление контроль управления"));
    m_restore->setObjectName(QStringLiteral("cxButton1"));
    m_restore->setDefault(true);
    m_close->setAutoDefault(false);
    m_question->setAlignment(Qt::AlignCenter);
    m_panel->setMinimumSize(360, 30);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_question);
    layout->addWidget(m_panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_restore);
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_restore, &QPushButton::clicked, this, &TfmUnSet1::restore);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Unlike TfmUnSet, "Восстановление" is both the default button and focused, so Enter starts the
// restore.
int TfmUnSet1::open(const HalfSetRef& localHalfSet)
{
    setHalfSet(localHalfSet);
    m_question->setVisible(true);
    m_panel->showMessage(QString());
    m_restore->setEnabled(true);
    m_restore->setFocus();
    request(0);
    return exec();
}

// The question is hidden so the panel shows progress. Only a break record re-enables the button;
// Failed records are not handled in this window.
void TfmUnSet1::restore()
{
    if (!m_restore->isEnabled())
        return;
    m_question->setVisible(false);
    m_panel->showMessage(text::PleaseWait, colors::green(), true);
    m_restore->setEnabled(false);
    request(1);
}

void TfmUnSet1::onRecord(const QString& what, const QVariantMap& values)
{
    if (what == QStringLiteral("jobEnd")) {
        // A jobEnd text from the engine wins over RestoreDone.
        m_panel->showMessage(values.value(QStringLiteral("text"), text::RestoreDone).toString(),
                             colors::green(), true);
    } else if (what == QStringLiteral("break")) {
        m_panel->showMessage(text::BrokenLink, colors::red(), true);
        m_restore->setEnabled(true);
    } else if (what == records::Message) {
        m_panel->showRecord(values);
    }
}

// --- TfmDispDevice
// --------------------------------------------------------------------------------------------

TfmDispDevice::TfmDispDevice(rc::shell::ShellContext& ctx, QWidget* parent)
    : ControlDialog(ctx, WindowKind::HalfSetInfo, parent)
    , m_waiting(new QLabel(text::PleaseWait, panel()))
    , m_close(new QPushButton(QStringLiteral("Закрыть"), panel()))
{
    setObjectName(QStringLiteral("fmDispDevice"));
    m_panel->setObjectName(QStringLiteral("Label1"));
    m_waiting->setObjectName(QStringLiteral("Panel1"));
    m_close->setObjectName(QStringLiteral("cxButton1"));
    m_close->setDefault(true);
    // The waiting label is bold and green; it is shown on each showing and hidden by Message,
    // jobEnd or break.
    QFont bold = m_waiting->font();
    bold.setBold(true);
    m_waiting->setFont(bold);
    QPalette green = m_waiting->palette();
    green.setColor(QPalette::WindowText, colors::green());
    m_waiting->setPalette(green);
    m_waiting->setAlignment(Qt::AlignCenter);

    // Puts the version and date headings in row 0, columns 1 and 2; column 0 holds the names.
    auto headings = [](QGridLayout* grid, QWidget* box) {
        grid->addWidget(new QLabel(QStringLiteral("Версия ПО"), box), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Дата"), box), 0, 2);
    };
    auto* main = new QGroupBox(QStringLiteral("Основной модуль"), panel());
    auto* mainGrid = new QGridLayout(main);
    headings(mainGrid, main);
    mainGrid->addWidget(new QLabel(QStringLiteral("Программа процессора"), main), 1, 0);
    // Field names follow pnX_2 for a version and pnX_3 for a date; onRecord finds fields by these
    // names.
    mainGrid->addWidget(addField(QStringLiteral("pn1_2")), 1, 1);
    mainGrid->addWidget(addField(QStringLiteral("pn1_3")), 1, 2);
    mainGrid->addWidget(new QLabel(QStringLiteral("Прошивка Альтеры основного модуля"), main), 2, 0);
    mainGrid->addWidget(addField(QStringLiteral("pn2_2")), 2, 1);
    mainGrid->addWidget(addField(QStringLiteral("pn2_3")), 2, 2);

    auto* boards = new QGroupBox(QStringLiteral("Платы расширения"), panel());
    auto* boardGrid = new QGridLayout(boards);
    headings(boardGrid, boards);
    // Slots 1 to 3 each get a number, a wide name field and version and date fields with the "_n"
    // suffix.
    for (int s = 1; s <= 3; ++s) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::number(s), boards));
        QLineEdit* name = addField(QStringLiteral("pnn%1_1").arg(s));
        name->setMinimumWidth(360);
        row->addWidget(name, 1);
        boardGrid->addLayout(row, s, 0);
        boardGrid->addWidget(addField(QStringLiteral("pnn%1_2_n").arg(s)), s, 1);
        boardGrid->addWidget(addField(QStringLiteral("pnn%1_3_n").arg(s)), s, 2);
    }
    // The Ethernet row's name is a label, not a field, so it is absent from m_fields.
    // m_ethernetRow keeps it with its two fields so they are shown and hidden together.
    auto* ethName = new QLabel(QStringLiteral("Прошивка для кристаллов на портах Ethernet"), boards);
    ethName->setObjectName(QStringLiteral("pnn4_1"));
    boardGrid->addWidget(ethName, 4, 0);
    boardGrid->addWidget(addField(QStringLiteral("pnn4_2_n")), 4, 1);
    boardGrid->addWidget(addField(QStringLiteral("pnn4_3_n")), 4, 2);
    m_ethernetRow = {ethName, m_fields.value(QStringLiteral("pnn4_2_n")),
                     m_fields.value(QStringLiteral("pnn4_3_n"))};

    QFont labelFont = m_panel->font();
    labelFont.setBold(true);
    m_panel->setFont(labelFont);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(main);
    layout->addWidget(boards);
    layout->addWidget(m_panel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_waiting, 1);
    bottom->addStretch(0);
    bottom->addWidget(m_close, 0, Qt::AlignRight);
    layout->addLayout(bottom);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Each field starts as "-", is read-only and takes focus only by click, so Tab skips it. It is
// registered under its object name.
QLineEdit* TfmDispDevice::addField(const QString& name)
{
    auto* edit = new QLineEdit(QStringLiteral("-"), panel());
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    m_fields.insert(name, edit);
    return edit;
}

bool TfmDispDevice::ethernetRowVisible() const
{
    // Uses the label's own hidden flag rather than isVisible, so the answer holds even while the
    // dialog is not shown.
    return !m_ethernetRow.first()->isHidden();
}

// Clears all fields to "-", hides the Ethernet row and marks every slot's kind as -1 until a Card
// record arrives. The request with tag 1 is published before exec() shows the window.
int TfmDispDevice::open(const HalfSetRef& halfSet)
{
    setHalfSet(halfSet);
    setCaption(caption(halfSet.ringName, halfSet.name, QStringLiteral("Информация о полукомплекте")));
    m_panel->showMessage(QString(), colors::red(), true);
    for (QLineEdit* field : std::as_const(m_fields))
        field->setText(QStringLiteral("-"));
    for (QWidget* w : std::as_const(m_ethernetRow))
        w->setVisible(false);
    m_kinds = {-1, -1, -1};
    m_close->setFocus();
    request(1);
    return exec();
}

void TfmDispDevice::showEvent(QShowEvent* event)
{
    ControlDialog::showEvent(event);
    m_waiting->setVisible(true);
    // Pairs with the end entry in done(), which is written only while the window is visible.
    m_ctx.journal->write(rc::shell::UserJournal::HalfSetInfo, QStringLiteral("Начало просмотра"),
                         m_halfSet.id, m_halfSet.ring);
}

void TfmDispDevice::done(int result)
{
    // Closing a window that is not visible writes no end entry, so start and end entries stay
    // paired.
    if (isVisible())
        m_ctx.journal->write(rc::shell::UserJournal::HalfSetInfo, QStringLiteral("Завершение просмотра"),
                             m_halfSet.id, m_halfSet.ring);
    ControlDialog::done(result);
}

void TfmDispDevice::onRecord(const QString& what, const QVariantMap& values)
{
    if (what == records::Card) {
        // Slots outside 1 to 3 are ignored, so the name field looked up below always exists.
        const int slot = values.value(QStringLiteral("slot")).toInt();
        if (slot < 1 || slot > 3)
            return;
        m_kinds[std::size_t(slot - 1)] = values.value(QStringLiteral("kind")).toInt();
        QLineEdit* name = m_fields.value(QStringLiteral("pnn%1_1").arg(slot));
        name->setText(values.value(QStringLiteral("name")).toString());
        name->setCursorPosition(0); // the beginning of a long name shows
    } else if (what == records::Firmware) {
        // The row selects which pair of fields gets the values. Example: row "board" with slot 2
        // fills pnn2_2_n and pnn2_3_n. An unknown row, or a slot without fields, yields names not
        // in m_fields, and the null lookups below skip them.
        const QString row = values.value(QStringLiteral("row")).toString();
        const QString version = values.value(QStringLiteral("version")).toString();
        const QString date = values.value(QStringLiteral("date")).toString();
        QString versionField;
        QString dateField;
        if (row == QStringLiteral("main")) {
            versionField = QStringLiteral("pn1_2");
            dateField = QStringLiteral("pn1_3");
        } else if (row == QStringLiteral("config")) {
            versionField = QStringLiteral("pn2_2");
            dateField = QStringLiteral("pn2_3");
        } else if (row == QStringLiteral("board")) {
            const int slot = values.value(QStringLiteral("slot")).toInt();
            versionField = QStringLiteral("pnn%1_2_n").arg(slot);
            dateField = QStringLiteral("pnn%1_3_n").arg(slot);
        } else if (row == QStringLiteral("eth")) {
            versionField = QStringLiteral("pnn4_2_n");
            dateField = QStringLiteral("pnn4_3_n");
            // An "eth" record is the only thing that reveals the Ethernet row after open() hides
            // it.
            for (QWidget* w : std::as_const(m_ethernetRow))
                w->setVisible(true);
        }
        if (QLineEdit* f = m_fields.value(versionField))
            f->setText(version);
        if (QLineEdit* f = m_fields.value(dateField))
            f->setText(date);
    } else if (what == records::Message) {
        // A message from the engine also ends the waiting state, as jobEnd and break do.
        m_panel->showRecord(values);
        m_waiting->setVisible(false);
    } else if (what == QStringLiteral("jobEnd")) {
        m_waiting->setVisible(false);
    } else if (what == QStringLiteral("break")) {
        m_panel->showMessage(text::BrokenLink, colors::red(), true);
        m_waiting->setVisible(false);
    }
}

} // namespace rc::ring::live
