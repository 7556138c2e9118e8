/*
 * Shows and changes the protection mode and the selection of every tract of one half-set, one tab
 * per board. open() fills the lists from the database, publishes an SncpState entry on the request
 * board and runs the dialog modally. The engine reads the modes first, then the timer asks for the
 * selections of the visible page. Results come back through takeRecord and applyRecords, and the
 * operator's choices are written into the same entry through modify. Saving and closing raise
 * saveTag or cancelTag and wait for the half-set to answer, and done() sends every close through
 * requestClose until finish has run.
 */
#include "ring/live/TfmSSEL.h"

#include "db/SqlUtil.h"
#include "link/monitor/parse/WindowRecords.h"
#include "ring/live/LiveWidgets.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"
#include "shell/UserJournal.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace rc::ring::live {

using rc::link::SncpState;
using rc::link::parse::SncpRecord;

namespace {

// requestSelections skips a tick while the entry is unpublished, the pages are disabled or a close
// is pending.
constexpr int SelectionReadMs = 1500; // the selections of the page shown are read again this often

// These texts are also read back as state: BrokenLink lets requestClose close without asking, and
// DeviceNotFound keeps the pages disabled at jobEnd.
const QString Registered = QStringLiteral("Прописан");
const QString BrokenLink = QStringLiteral("Разрыв соединения");
const QString DeviceNotFound = QStringLiteral("Не найдено устройство");
const QString SaveQuestion = QStringLiteral("Сохранить изменение настроек?");

// Loop-back lists are always disabled, so only the :disabled rule applies to them.
const QString LoopBackStyle = QStringLiteral("QComboBox:disabled { background-color: red; color: black; }");
// setHighlight gives this style to one selection list at a time: the one whose selection the
// engine reported last.
const QString HighlightStyle = QStringLiteral("QComboBox { background-color: rgb(135, 206, 235); }");

} // namespace

TfmSSEL::TfmSSEL(rc::shell::ShellContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_pages(new QTabWidget(this))
    , m_status(new MessagePanel(this))
    , m_progress(new QProgressBar(this))
    , m_save(new QPushButton(QStringLiteral("Запись в оборудование"), this))
    , m_close(new QPushButton(QStringLiteral("Закрыть"), this))
    , m_waiting(new TfmOzid(this))
    , m_selections(new QTimer(this))
{
    setObjectName(QStringLiteral("fmSSEL"));
    setModal(true);
    m_pages->setObjectName(QStringLiteral("cxPageControl1"));
    m_status->setObjectName(QStringLiteral("PnCanal"));
    m_save->setObjectName(QStringLiteral("BtSave"));
    m_close->setObjectName(QStringLiteral("BtNo"));
    // Enter presses "Закрыть", not the write button.
    m_close->setDefault(true);
    m_save->setAutoDefault(false);
    m_progress->setTextVisible(false);
    m_progress->setValue(0);
    // addTab must come before buildPage, which looks up the page with m_pages->widget(b - 1).
    for (int b = 1; b <= rc::link::BoardCount; ++b) {
        auto* page = new QWidget;
        m_pages->addTab(page, QStringLiteral("%1 плата").arg(b));
        buildPage(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &TfmSSEL::save);
    connect(m_close, &QPushButton::clicked, this, &TfmSSEL::reject);
    // The tab index is 0-based and activeBoard is 1-based. tractEnabled is cleared so the previous
    // page's tracts stop being polled, and requestSelections then marks those of the new page.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int page) {
        modify([page](SncpState& s) {
            s.activeBoard = page + 1;
            s.tractEnabled.fill(false);
        });
        requestSelections();
    });
    m_selections->setInterval(SelectionReadMs);
    connect(m_selections, &QTimer::timeout, this, &TfmSSEL::requestSelections);
    // Without an engine no records arrive, so the mode reading never ends.
    if (m_ctx.engine)
        connect(m_ctx.engine, &rc::shell::EngineBridge::windowRecord, this, &TfmSSEL::takeRecord);
}

TfmSSEL::~TfmSSEL()
{
    // Removes the board entry so the engine stops working for a destroyed window.
    withdraw();
}

// The SncpState arrays are indexed by this column, not by board and tract number.
int TfmSSEL::columnOf(int board, int n)
{
    return rc::link::Tract{board, n}.column();
}

// Each page grid uses columns 0-2 for tracts 1-11 and 4-6 for the rest, with column 3 as a
// 16-pixel gap. For example, tract 12 goes to row 1, column 4, and tract 5 goes to row 5, column
// 0.
void TfmSSEL::buildPage(int board)
{
    QWidget* page = m_pages->widget(board - 1);
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // Two blocks of rows: 1 to 11 on the left, 12 to 21 on the right.
    for (int block = 0; block < 2; ++block) {
        const int column = block * 4;
        grid->addWidget(new QLabel(QStringLiteral("Порт")), 0, column);
        grid->addWidget(new QLabel(QStringLiteral("Режим защиты")), 0, column + 1);
        grid->addWidget(new QLabel(QStringLiteral("Состояние")), 0, column + 2);
    }
    grid->setColumnMinimumWidth(3, 16);
    for (int n = 1; n <= rc::link::TractsPerBoard; ++n) {
        const int block = n <= 11 ? 0 : 1;
        const int row = block == 0 ? n : n - 11;
        const int column = block * 4;
        auto* label = new QLabel(QStringLiteral("C%1.%2").arg(board).arg(n));
        auto* mode = new QComboBox;
        mode->setObjectName(QStringLiteral("PRMDC%1_%2").arg(board).arg(n));
        auto* select = new QComboBox;
        select->setObjectName(QStringLiteral("SSELC%1_%2").arg(board).arg(n));
        // The filter reports focus on selection lists to the engine (see eventFilter).
        select->installEventFilter(this);
        mode->setMinimumContentsLength(12);
        select->setMinimumContentsLength(9);
        grid->addWidget(label, row, column);
        grid->addWidget(mode, row, column + 1);
        grid->addWidget(select, row, column + 2);
        m_labels[index(board, n)] = label;
        m_modes[index(board, n)] = mode;
        m_selects[index(board, n)] = select;
        // Only the operator's own choice marks a list (activated is not emitted for programmatic changes).
        connect(mode, &QComboBox::activated, this, [this, board, n](int i) { chooseMode(board, n, i); });
        connect(select, &QComboBox::activated, this,
                [this, board, n](int i) { chooseSelection(board, n, i); });
    }
    // The stretch row below the last tract row keeps the rows packed at the top.
    grid->setRowStretch(12, 1);
}

QComboBox* TfmSSEL::modeList(int board, int n) const
{
    return m_modes[index(board, n)];
}

QComboBox* TfmSSEL::selectionList(int board, int n) const
{
    return m_selects[index(board, n)];
}

QLabel* TfmSSEL::tractLabel(int board, int n) const
{
    return m_labels[index(board, n)];
}

// A loop-back tract's mode list holds only loopBackText (see FillSncpTable), so the text alone
// identifies it.
bool TfmSSEL::isLoopBack(int board, int n) const
{
    return modeList(board, n)->currentText() == loopBackText();
}

// Does nothing before open has published the entry or after withdraw, so choices and records
// arriving then leave the board untouched.
template <class F> void TfmSSEL::modify(F&& change)
{
    if (m_ctx.board && m_published)
        m_ctx.board->modify<SncpState>(m_halfSet.id, std::forward<F>(change));
}

// A second call leaves the board alone because m_published is already false; the selection timer
// is stopped either way.
void TfmSSEL::withdraw()
{
    if (m_ctx.board && m_published)
        m_ctx.board->remove<SncpState>(m_halfSet.id);
    m_published = false;
    m_selections->stop();
}

// --- Opening and the table ------------------------------------------------------------------------------

int TfmSSEL::open(const HalfSetRef& halfSet)
{
    // Clears the flags left by an earlier run of the dialog.
    m_halfSet = halfSet;
    m_closing = false;
    m_finished = false;
    setWindowTitle(QStringLiteral("[") + halfSet.name + QStringLiteral("]-состояние SNCP"));
    m_ctx.journal->write(rc::shell::UserJournal::Sncp, QStringLiteral("Начало работы"), halfSet.id,
                         halfSet.ring);
    FillSncpTable();
    // Save stays off until the engine reports a mode (the Mode record enables it).
    m_save->setEnabled(false);

    // The engine reads the protection modes first: the pages wait for them.
    SncpState state;
    state.device = {halfSet.id, halfSet.serial, halfSet.name, halfSet.ring, halfSet.gateway};
    state.showing = true;
    state.tag = 1;
    state.activeBoard = 1;
    // Every opening gets a new number. takeRecord drops records carrying another number, so if
    // this is the second opening, a late record tagged 1 is ignored.
    static quint64 openings = 0;
    m_opening = ++openings;
    state.opening = m_opening;
    // reads counts the enabled mode lists, which the engine will read. The range is at least 1 so
    // an empty table still gives a valid bar.
    int reads = 0;
    for (int b = 1; b <= rc::link::BoardCount; ++b) {
        for (int n = 1; n <= rc::link::TractsPerBoard; ++n) {
            const auto column = std::size_t(columnOf(b, n));
            state.modeEnabled[column] = modeList(b, n)->isEnabled();
            state.selectEnabled[column] = selectionList(b, n)->isEnabled();
            if (modeList(b, n)->isEnabled())
                state.modeShown[column] = modeList(b, n)->currentIndex() + 1;
            reads += modeList(b, n)->isEnabled() ? 1 : 0;
        }
    }
    // The pages stay disabled until the jobEnd that ends the mode reading.
    m_readingModes = true;
    m_pages->setEnabled(false);
    m_progress->setRange(0, std::max(1, reads));
    m_progress->setValue(0);
    // Without a board nothing is published, so modify does nothing and takeRecord ignores every
    // record.
    if (m_ctx.board) {
        m_ctx.board->publish(state);
        m_published = true;
        m_ctx.board->raiseNewJob();
    }
    m_selections->start();
    m_close->setFocus();
    // Returns only after finish has called QDialog::done.
    return exec();
}

void TfmSSEL::FillSncpTable()
{
    {
        // Blocked so that choosing the first tab does not run the currentChanged handler, which
        // changes the state and asks for selections.
        const QSignalBlocker block(m_pages);
        m_pages->setCurrentIndex(0);
    }
    m_status->showMessage(QString());
    m_closeFlag = false;
    m_highlighted = nullptr;
    m_modeMark.fill(0);
    m_selectionMark.fill(0);
    // On a database error the message is shown and an empty table is used, so the lists are still
    // filled.
    try {
        m_table = SncpTable::load(m_ctx.db(), m_halfSet.ring, m_halfSet.id);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        m_table = SncpTable();
    }
    for (int b = 1; b <= rc::link::BoardCount; ++b) {
        for (int n = 1; n <= rc::link::TractsPerBoard; ++n) {
            const SncpTract& t = m_table.at(b, n);
            QComboBox* mode = modeList(b, n);
            QComboBox* select = selectionList(b, n);
            QLabel* label = tractLabel(b, n);
            const QSignalBlocker blockMode(mode);
            const QSignalBlocker blockSelect(select);
            mode->clear();
            select->clear();
            mode->setStyleSheet(QString());
            select->setStyleSheet(QString());
            // A loop-back tract gets a single item and both lists disabled. Its label is enabled
            // only when t.p is non-zero.
            if (t.loopBack) {
                mode->addItem(loopBackText());
                select->addItem(loopBackText());
                mode->setStyleSheet(LoopBackStyle);
                select->setStyleSheet(LoopBackStyle);
                mode->setEnabled(false);
                select->setEnabled(false);
                label->setEnabled(t.p != 0);
                continue;
            }
            mode->addItems(protectionModeTexts());
            select->addItems(selectionTexts());
            mode->setCurrentIndex(t.modeIndex());
            select->setCurrentIndex(t.selectionIndex());
            mode->setEnabled(t.modeEnabled());
            label->setEnabled(t.modeEnabled());
            select->setEnabled(t.selectionEnabled());
        }
    }
}

// Loop-back tracts are not stored, and a selection is stored as true when its index is 0. A
// database error is shown and not passed on, so the Saved handling goes on.
void TfmSSEL::SaveSncpTable()
{
    QList<SncpTable::Stored> stored;
    for (int b = 1; b <= rc::link::BoardCount; ++b) {
        for (int n = 1; n <= rc::link::TractsPerBoard; ++n) {
            if (isLoopBack(b, n))
                continue;
            stored.append({b, n, modeList(b, n)->currentText(), selectionList(b, n)->currentIndex() == 0});
        }
    }
    try {
        SncpTable::save(m_ctx.db(), m_halfSet.ring, m_halfSet.id, stored);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
    }
}

// --- The operator's choices
// -----------------------------------------------------------------------------------

void TfmSSEL::chooseMode(int board, int n, int modeIndex)
{
    QComboBox* mode = modeList(board, n);
    // Only mode indexes 0-3 are taken; disabled and loop-back lists are ignored.
    if (!mode->isEnabled() || isLoopBack(board, n) || modeIndex < 0 || modeIndex > 3)
        return;
    {
        const QSignalBlocker block(mode);
        mode->setCurrentIndex(modeIndex);
    }
    m_modeMark[index(board, n)] = 1;
    m_status->showMessage(QString());
    // Mode index 0 leaves the path unprotected, which disables its selection list; any other mode
    // enables it. Both facts also go to the engine.
    const bool protectedPath = modeIndex > 0;
    selectionList(board, n)->setEnabled(protectedPath);
    const auto column = std::size_t(columnOf(board, n));
    modify([column, modeIndex, protectedPath](SncpState& s) {
        s.modeRequest[column] = modeIndex + 1;
        s.modeShown[column] = modeIndex + 1;
        s.selectEnabled[column] = protectedPath;
    });
}

void TfmSSEL::chooseSelection(int board, int n, int selectionIndex)
{
    QComboBox* select = selectionList(board, n);
    // Only selection indexes 0 and 1 are taken.
    if (!select->isEnabled() || selectionIndex < 0 || selectionIndex > 1)
        return;
    {
        const QSignalBlocker block(select);
        select->setCurrentIndex(selectionIndex);
    }
    // The mark holds 1 or 2 for a choice not yet confirmed, and 0 after SelectionDone.
    m_selectionMark[index(board, n)] = selectionIndex + 1;
    m_status->showMessage(QString());
    const auto column = std::size_t(columnOf(board, n));
    modify([column, selectionIndex](SncpState& s) { s.selectRequest[column] = selectionIndex + 1; });
}

void TfmSSEL::requestSelections()
{
    // Nothing is polled while modes are still being read, after the device was not found (pages
    // disabled) or during a close.
    if (!m_published || !m_pages->isEnabled() || m_closing)
        return;
    const int board = m_pages->currentIndex() + 1;
    // Indexed by tract number, so slot 0 stays unused. If no list of the page is enabled, the
    // previous tractEnabled is left as it was.
    std::array<bool, 22> due{};
    bool any = false;
    for (int n = 1; n <= rc::link::TractsPerBoard; ++n) {
        due[std::size_t(n)] = selectionList(board, n)->isEnabled();
        any = any || due[std::size_t(n)];
    }
    if (any)
        modify([&due](SncpState& s) { s.tractEnabled = due; });
}

bool TfmSSEL::eventFilter(QObject* watched, QEvent* event)
{
    // A selection list the operator is working with is not read periodically meanwhile.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Finds the watched list by a full search. The column is marked operated on focus-in and
        // cleared on focus-out.
        for (int b = 1; b <= rc::link::BoardCount; ++b) {
            for (int n = 1; n <= rc::link::TractsPerBoard; ++n) {
                if (selectionList(b, n) != watched)
                    continue;
                const auto column = std::size_t(columnOf(b, n));
                const bool operated = event->type() == QEvent::FocusIn;
                modify([column, operated](SncpState& s) { s.operated[column] = operated; });
            }
        }
    }
    // The event is always passed on, so focus handling itself is unchanged.
    return QDialog::eventFilter(watched, event);
}

// --- Saving and closing -----------------------------------------------------------------------------------

void TfmSSEL::startSave(bool closing)
{
    // closing sets m_closeFlag, so a Saved or break record then finishes the window. raiseNewJob
    // wakes the engine to act on saveTag.
    m_status->showMessage(QString());
    if (closing)
        m_closeFlag = true;
    m_waiting->show();
    modify([](SncpState& s) { s.saveTag = true; });
    if (m_ctx.board)
        m_ctx.board->raiseNewJob();
}

void TfmSSEL::save()
{
    // Ignored while nothing has been read yet or after a successful save.
    if (!m_save->isEnabled())
        return;
    m_saveAnswer =
        m_ctx.messages->ask(SaveQuestion, QStringLiteral("Сохранение"), rc::shell::MessageIcon::Question,
                            rc::shell::Buttons::OkCancel) == rc::shell::Answer::Ok;
    if (m_saveAnswer)
        startSave(false);
}

void TfmSSEL::requestClose()
{
    if (m_closing)
        return; // waiting for the half-set to end the transaction
    // With a broken link or nothing to save, the window closes at once without asking.
    if (m_status->text() == BrokenLink || !m_save->isEnabled()) {
        finish();
        return;
    }
    m_saveAnswer =
        m_ctx.messages->ask(SaveQuestion, QStringLiteral("Сохранение"), rc::shell::MessageIcon::Question,
                            rc::shell::Buttons::OkCancel) == rc::shell::Answer::Ok;
    // Set before the answer is acted on, so further closes are ignored until the half-set answers
    // (Saved, Cancelled, break or a jobEnd without an outcome).
    m_closing = true;
    if (m_saveAnswer) {
        startSave(true);
        return;
    }
    // Cancel: the half-set rolls back to what it had saved, and the window closes when it has.
    m_closeFlag = true;
    m_waiting->show();
    modify([](SncpState& s) { s.cancelTag = true; });
    if (m_ctx.board)
        m_ctx.board->raiseNewJob();
}

void TfmSSEL::finish()
{
    // Calls the base done directly. m_finished also lets any later done() through.
    m_waiting->hide();
    m_ctx.journal->write(rc::shell::UserJournal::Sncp, QStringLiteral("Завершение работы"), m_halfSet.id,
                         m_halfSet.ring);
    withdraw();
    m_finished = true;
    QDialog::done(QDialog::Rejected);
}

void TfmSSEL::done(int result)
{
    // "Закрыть", the close box and Escape all come here: the closing protocol decides when the window goes.
    if (m_finished) {
        // Only after finish; before that every close request becomes requestClose.
        QDialog::done(result);
        return;
    }
    requestClose();
}

// --- Records of the engine
// ------------------------------------------------------------------------------------

void TfmSSEL::setControlsEnabled(bool enabled)
{
    m_pages->setEnabled(enabled);
    m_save->setEnabled(enabled);
}

void TfmSSEL::setHighlight(QComboBox* list)
{
    // Clearing the previous list's style leaves at most one list highlighted.
    if (m_highlighted == list)
        return;
    if (m_highlighted)
        m_highlighted->setStyleSheet(QString());
    m_highlighted = list;
    if (list)
        list->setStyleSheet(HighlightStyle);
}

void TfmSSEL::takeRecord(const rc::link::WindowRecord& record)
{
    // Records of other windows, of other half-sets, or arriving while unpublished are passed over.
    if (record.window != rc::link::WindowKind::Sncp || record.device != m_halfSet.id || !m_published)
        return;
    // What the engine still reports of a job for an earlier opening of the window is not this one's.
    if (const QVariant opening = record.values.value(QStringLiteral("opening"));
        opening.isValid() && opening.toULongLong() != m_opening)
        return;
    if (record.what == rc::link::parse::records::Sncp) {
        applyRecords(
            rc::link::parse::sncpRecordsFrom(record.values.value(rc::link::parse::records::Items).toList()));
    } else if (record.what == QStringLiteral("clearStatus")) {
        // Only the broken-link message is cleared; "device not found" stays.
        if (m_status->text() == BrokenLink)
            m_status->showMessage(QString());
    } else if (record.what == QStringLiteral("progress")) {
        // Progress counts only the initial mode reading.
        if (m_readingModes)
            m_progress->setValue(record.values.value(QStringLiteral("position")).toInt());
    } else if (record.what == QStringLiteral("jobEnd")) {
        m_progress->setValue(0);
        // The first jobEnd ends the mode reading. The selections are then asked for at once
        // instead of waiting for the timer.
        if (m_readingModes) {
            m_readingModes = false;
            m_pages->setEnabled(m_status->text() != DeviceNotFound);
            requestSelections();
        } else if (m_status->text() != DeviceNotFound) {
            m_pages->setEnabled(true); // also after a save: the operator may go on switching
        }
        // A save or a roll-back the half-set ended without its outcome: no more waiting.
        const std::optional<SncpState> s =
            m_ctx.board ? m_ctx.board->find<SncpState>(m_halfSet.id) : std::nullopt;
        // The engine cleared the tags without sending Saved or Cancelled. Releasing m_closing lets
        // the operator close or save again.
        if (m_waiting->isVisible() && s && !s->saveTag && !s->cancelTag) {
            m_waiting->hide();
            m_closing = false;
        }
    } else if (record.what == QStringLiteral("break")) {
        m_waiting->hide();
        m_readingModes = false;
        m_progress->setValue(0);
        m_status->showMessage(BrokenLink, colors::red());
        m_closing = false;
        if (m_closeFlag)
            finish();
    }
}

void TfmSSEL::applyRecords(const QList<SncpRecord>& records)
{
    // Records are applied in order. Tract kinds with a name that does not parse to a valid tract
    // are skipped.
    auto tractOf = [](const QString& name) { return rc::link::Tract::parse(name); };
    for (const SncpRecord& r : records) {
        const std::optional<rc::link::Tract> tract = tractOf(r.tract);
        const bool known = tract && tract->isValid();
        switch (r.kind) {
        // The half-set cannot be reached, so everything is disabled and the mode reading is ended.
        case SncpRecord::Kind::Unreachable:
            m_status->showMessage(DeviceNotFound, colors::red());
            m_save->setEnabled(false);
            m_pages->setEnabled(false);
            m_readingModes = false;
            break;
        case SncpRecord::Kind::ModeMissing:
            // The engine could not read this mode. The list is disabled and dropped from later
            // reads through modeEnabled.
            if (known) {
                modeList(tract->board, tract->number)->setEnabled(false);
                m_modeMark[index(tract->board, tract->number)] = 0;
                const auto column = std::size_t(tract->column());
                modify([column](SncpState& s) { s.modeEnabled[column] = false; });
            }
            break;
        case SncpRecord::Kind::SelectionMissing:
            if (known) {
                selectionList(tract->board, tract->number)->setEnabled(false);
                const auto column = std::size_t(tract->column());
                modify([column](SncpState& s) { s.selectEnabled[column] = false; });
            }
            break;
        case SncpRecord::Kind::ControlsEnabled:
            // Enables the pages and the write button together.
            setControlsEnabled(true);
            m_status->showMessage(QString());
            break;
        case SncpRecord::Kind::Mode:
            // Any reported mode enables Save. A pending mark is dropped because the list now shows
            // the half-set's own value.
            if (known && !isLoopBack(tract->board, tract->number) && r.index >= 0 && r.index <= 3) {
                QComboBox* mode = modeList(tract->board, tract->number);
                const QSignalBlocker block(mode);
                mode->setCurrentIndex(r.index);
                m_modeMark[index(tract->board, tract->number)] = 0;
                m_save->setEnabled(true);
                const auto column = std::size_t(tract->column());
                const int shown = r.index + 1;
                modify([column, shown](SncpState& s) { s.modeShown[column] = shown; });
            }
            break;
        case SncpRecord::Kind::SelectionDone:
            if (known)
                m_selectionMark[index(tract->board, tract->number)] = 0;
            break;
        case SncpRecord::Kind::Selection:
            if (known && !isLoopBack(tract->board, tract->number)) {
                QComboBox* select = selectionList(tract->board, tract->number);
                const QSignalBlocker block(select);
                // Any non-zero index is shown as item 1. The highlight moves to this list to show
                // which selection was read last.
                select->setCurrentIndex(r.index == 0 ? 0 : 1);
                setHighlight(select);
            }
            break;
        case SncpRecord::Kind::Saved:
            // The database is written only after the half-set confirmed the save.
            setHighlight(nullptr);
            m_waiting->hide();
            m_save->setEnabled(false);
            m_status->showMessage(Registered, colors::green());
            SaveSncpTable();
            m_closing = false;
            if (m_closeFlag)
                finish();
            break;
        case SncpRecord::Kind::Cancelled:
            m_waiting->hide();
            // A roll-back without a pending close just hides the waiting window; the write button
            // keeps its state.
            if (m_closeFlag) {
                m_save->setEnabled(false);
                finish();
            }
            m_closing = false;
            break;
        }
    }
}

} // namespace rc::ring::live
