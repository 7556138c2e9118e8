/*
 * Builds the ring list dialog and the small prompts around creating rings and naming half-sets;
 * RingCommands ties them to RingCatalog, the journal and the ring windows. The modal prompts
 * TfmNew, TfmGetRingName, TfmSerNum and TfmDeleteInformation are reused: each ask method resets
 * its fields, runs exec() and returns the text only on acceptance. TfmNewDevice is modeless:
 * showFor() disables the frame, and done() keeps the named half-set or deletes its unnamed row,
 * then enables the frame and brings the asking ring window back. TfmOpen lets the grid edit ring
 * names in place and holds one pending rename, stored when an edit is confirmed, the row changes
 * or the dialog is accepted.
 */
#include "shell/RingDialogs.h"

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "shell/DialogFocus.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/RingCatalog.h"
#include "shell/RingWindows.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace rc::shell {

namespace {

// Example: a length of 6 accepts from 0 up to 6 digits while typing, so partial input stays
// editable; a full six-digit value still needs its own check on acceptance.
QRegularExpressionValidator* digitsValidator(int length, QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(length)),
                                           parent);
}

// OK and Cancel buttons at the right of a row.
QHBoxLayout* buttonRow(QPushButton* ok, QPushButton* cancel)
{
    // The stretch pushes both buttons to the right edge.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// The default button that accepts the dialog and "Отмена" that rejects it, on the right. The
// dialog opens with the accept button as its default and `focus` (or else that button) focused.
QHBoxLayout* acceptCancelRow(CenteredPanelDialog* dialog, const QString& acceptText, QWidget* focus)
{
    // The buttons are children of the panel, where the dialogs place their layouts.
    QWidget* parent = dialog->panel();
    auto* accept = new QPushButton(acceptText, parent);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), parent);
    accept->setObjectName(QStringLiteral("BtOk"));
    cancel->setObjectName(QStringLiteral("BtCancel"));
    accept->setDefault(true);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // With no `focus` given, as in TfmDeleteInformation, the accept button itself takes the
    // opening focus.
    dialog->setOpeningFocus(accept, focus ? focus : accept);
    return buttonRow(accept, cancel);
}

} // namespace

// A pencil, the sign of "Изменить".
static QIcon pencilIcon()
{
    // Drawn at run time on a transparent 16x16 pixmap: body, then tip, then the band at the top
    // end.
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre, so the 45-degree rotation turns the pencil in place.
    p.translate(8, 8);
    p.rotate(45);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(QColor(0xf2, 0xb8, 0x30));
    p.drawRect(QRectF(-2.5, -7, 5, 10));
    p.setBrush(QColor(0xe8, 0xc8, 0x9a));
    p.drawPolygon(QPolygonF({QPointF(-2.5, 3), QPointF(2.5, 3), QPointF(0, 7.5)}));
    p.setBrush(QColor(0xd0, 0x60, 0x60));
    p.drawRect(QRectF(-2.5, -8, 5, 2));
    return QIcon(icon);
}

QString plainCaption()
{
    return QStringLiteral("Центр управления \"Магистраль-N4\"");
}

// --- TfmNew ---------------------------------------------------------------------------------------

TfmNew::TfmNew(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_name(new QLineEdit(panel()))
{
    // The object names match the names used for these widgets elsewhere in the program.
    setObjectName(QStringLiteral("fmNew"));
    setWindowTitle(QStringLiteral("Создать новое кольцо"));
    m_name->setObjectName(QStringLiteral("EdName"));
    m_name->setMaxLength(100);
    m_name->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(new QLabel(QStringLiteral("Название кольца"), panel()));
    layout->addWidget(m_name);
    layout->addLayout(acceptCancelRow(this, QStringLiteral("Создать"), m_name));
}

std::optional<QString> TfmNew::askName()
{
    // Cleared on every call because the same dialog object is reused.
    m_name->clear();
    m_name->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is returned as typed, untrimmed; createRing() checks it against the live rings.
    return m_name->text();
}

// --- TfmDeleteInformation -------------------------------------------------------------------------

TfmDeleteInformation::TfmDeleteInformation(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_label(new QLabel(panel()))
{
    setObjectName(QStringLiteral("fmDeleteInformation"));
    setWindowTitle(QStringLiteral("Удалить пункт связи"));
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setWordWrap(true);
    m_label->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_label);
    layout->addLayout(acceptCancelRow(this, QStringLiteral("Удалить"), nullptr));
}

bool TfmDeleteInformation::ask(const QString& question)
{
    m_label->setText(question);
    return exec() == QDialog::Accepted;
}

// --- TfmGetRingName -------------------------------------------------------------------------------

TfmGetRingName::TfmGetRingName(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_name(new QLineEdit(panel()))
{
    setObjectName(QStringLiteral("fmGetRingName"));
    setWindowTitle(QStringLiteral("Название кольца"));
    m_name->setObjectName(QStringLiteral("EdName"));
    m_name->setMaxLength(100);
    auto* text = new QLabel(TfmGetRingName::text(), panel());
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(text);
    layout->addWidget(m_name);
    layout->addLayout(acceptCancelRow(this, QStringLiteral("Сохранить"), m_name));
}

std::optional<QString> TfmGetRingName::askName(const QString& proposed)
{
    m_name->setText(proposed);
    // The proposed name is preselected, so typing replaces it.
    m_name->selectAll();
    m_name->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_name->text();
}

// --- TfmSerNum ------------------------------------------------------------------------------------

TfmSerNum::TfmSerNum(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_label(new QLabel(defaultText(), panel()))
    , m_value(new QLineEdit(panel()))
{
    setObjectName(QStringLiteral("fmSerNum"));
    setWindowTitle(QStringLiteral("Внимание"));
    m_label->setWordWrap(true);
    m_label->setMinimumWidth(320);
    m_value->setObjectName(QStringLiteral("EdSerNum"));
    // Goes through setMaxLength(), so the digits validator is installed the same way ask()
    // installs it.
    setMaxLength(6);
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_label);
    layout->addWidget(m_value);
    layout->addLayout(acceptCancelRow(this, QStringLiteral("Сохранить"), m_value));
}

void TfmSerNum::setMaxLength(int length)
{
    m_value->setMaxLength(length);
    // The old validator is a child of the line edit, so it is deleted after being replaced. Only a
    // length of 6 gets a validator; any other length leaves the field free.
    const QValidator* old = m_value->validator();
    m_value->setValidator(length == 6 ? digitsValidator(6, m_value) : nullptr);
    delete old;
}

std::optional<QString> TfmSerNum::ask(const QString& value, int maxLength, const QString& text)
{
    // An empty text restores the default label, so one call's message does not carry into the
    // next.
    m_label->setText(text.isEmpty() ? defaultText() : text);
    setMaxLength(maxLength);
    m_value->setText(value);
    m_value->selectAll();
    m_value->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_value->text();
}

// --- TfmNewDevice ---------------------------------------------------------------------------------

TfmNewDevice::TfmNewDevice(ShellContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_name(new QLineEdit(this))
    , m_serial(new QLineEdit(this))
    , m_add(new QPushButton(QStringLiteral("Добавить"), this))
{
    setObjectName(QStringLiteral("fmNewDevice"));
    setWindowTitle(QStringLiteral("Добавить пункт связи"));
    // Modeless: showFor() returns at once, and the outcome arrives through halfSetAdded or
    // halfSetDropped.
    setModal(false);
    m_name->setObjectName(QStringLiteral("EdName"));
    m_name->setMinimumWidth(280);
    m_serial->setObjectName(QStringLiteral("EdSerialNumber"));
    m_serial->setMaxLength(6);
    // The validator only limits what can be typed; BtAddClick() still requires exactly six digits.
    m_serial->setValidator(digitsValidator(6, m_serial));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_add->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, &TfmNewDevice::BtAddClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Название пункта связи"), this));
    layout->addWidget(m_name);
    layout->addWidget(new QLabel(QStringLiteral("Заводской номер полукомплекта"), this));
    layout->addWidget(m_serial);
    layout->addLayout(buttonRow(m_add, cancel));
}

void TfmNewDevice::showFor(int ring, int id)
{
    // Reset for each showing because the dialog is reused; m_open tells done() that cleanup is
    // still owed.
    m_ring = ring;
    m_id = id;
    m_added = false;
    m_open = true;
    m_name->clear();
    m_serial->clear();
    resetOpeningFocus(this, m_add, m_serial);
    // The ring window that asked, and where the keyboard was in the frame: disabling the frame moves
    // the focus away, which could bring another ring window to the front when the frame comes back.
    m_asking = m_ctx.rings ? m_ctx.rings->loopForm(ring) : nullptr;
    // Recorded before setEnabled(false) moves the focus out of the frame.
    m_frameFocus = m_ctx.frame ? m_ctx.frame->focusWidget() : nullptr;
    if (m_ctx.frame)
        m_ctx.frame->setEnabled(false);
    show();
    raise();
    activateWindow();
    m_serial->setFocus();
}

void TfmNewDevice::BtAddClick()
{
    const QString name = m_name->text();
    const QString serial = m_serial->text();
    // The catalog is built before the checks so the two uniqueness queries below share it.
    RingCatalog catalog(m_ctx.db());
    // The checks run in order: name present, serial six digits, name unique within the ring,
    // serial unique among all live half-sets. The first failure shows its message and keeps the
    // dialog open.
    if (name.isEmpty()) {
        m_ctx.messages->show(QStringLiteral("Введите название устройства!!!"), plainCaption(),
                             MessageIcon::None);
        return;
    }
    // A serial number is six digits: an empty or short one would be stored as it stands.
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    // Example: "12345" or "12a456" fails, "012345" passes.
    if (!sixDigits.match(serial).hasMatch()) {
        m_ctx.messages->show(QStringLiteral("Заводской номер полукомплекта должен состоять из шести цифр!"),
                             plainCaption(), MessageIcon::None);
        m_serial->setFocus();
        return;
    }
    if (catalog.halfSetNameUsed(m_ring, name)) {
        m_ctx.messages->show(QStringLiteral("Название устройства существует!"), plainCaption(),
                             MessageIcon::None);
        return;
    }
    if (catalog.serialUsed(serial)) {
        m_ctx.messages->show(QStringLiteral("Серийный номер существует!"), plainCaption(), MessageIcon::None);
        return;
    }
    // Once set, done() keeps the row instead of deleting it.
    m_added = true;
    try {
        catalog.nameHalfSet(m_id, name, serial);
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "new half-set:" << e.message();
        m_ctx.messages->show(QStringLiteral("Какая то ошибка!!!"), plainCaption(), MessageIcon::None);
    }
    m_ctx.journal->write(UserJournal::Devices, QStringLiteral("Добавление нового устройства:") + name, m_id,
                         m_ring);
    emit halfSetAdded(m_ring, m_id, name, serial);
    // close() rejects the dialog, which runs done(); with m_added set, done() only enables the
    // frame and restores the ring window.
    close();
}

void TfmNewDevice::done(int result)
{
    // m_open makes the cleanup run once per showing, however many times done() is called.
    if (m_open) {
        m_open = false;
        // Any exit other than a successful add, Cancel or closing the window included, deletes the
        // unnamed row and reports it as dropped.
        if (!m_added) {
            try {
                RingCatalog(m_ctx.db()).removeNewHalfSet(m_id);
            } catch (const rc::db::DbError& e) {
                qWarning().noquote() << "new half-set:" << e.message();
            }
            emit halfSetDropped(m_ring, m_id);
        }
        if (m_ctx.frame) {
            m_ctx.frame->setEnabled(true);
            // Runs after the frame is enabled again, so the activation and focus below can take
            // effect.
            giveBackTheFront();
        }
    }
    QDialog::done(result);
}

void TfmNewDevice::giveBackTheFront()
{
    // Both pointers are cleared before use, so a later call finds nothing to do.
    QWidget* asking = m_asking;
    m_asking = nullptr;
    QWidget* focus = m_frameFocus;
    m_frameFocus = nullptr;
    if (!asking)
        return;
    QMdiSubWindow* sub = nullptr;
    // Walks up from the asking ring window to the MDI subwindow that holds it, if there is one.
    for (QWidget* w = asking; w && !sub; w = w->parentWidget())
        sub = qobject_cast<QMdiSubWindow*>(w);
    if (sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    // Focus goes back only to a widget that is still inside that window and enabled.
    if (focus && asking->isAncestorOf(focus) && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
}

// --- TfmOpen --------------------------------------------------------------------------------------

// The ring list's grid: a confirmed edit (Enter) or a move to another row stores a pending rename.
class RingGrid : public QTableView
{
public:
    RingGrid(TfmOpen& owner, QWidget* parent)
        : QTableView(parent)
        , m_owner(owner)
    {}

    // Lets TfmOpen tell a double-click that belongs to an open editor from one that should open
    // the ring.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // Ends an open edit, taking its text into the model (commit) or dropping it.
    void endOpenEdit(bool commit)
    {
        // With no open edit there is nothing to end, and no pending rename is made.
        if (state() != QAbstractItemView::EditingState)
            return;
        QWidget* editor = indexWidget(currentIndex());
        if (!editor)
            return;
        // commitData copies the editor's text into the model, which fires itemChanged and so
        // records the pending rename.
        if (commit)
            commitData(editor);
        // The base class is called directly with NoHint, so the override below stores nothing;
        // callers store or drop the pending rename themselves.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        QTableView::closeEditor(editor, hint);
        // Enter ends an edit with SubmitModelCache, so a confirmed edit is stored at once; Escape
        // uses another hint and stores nothing.
        if (hint == QAbstractItemDelegate::SubmitModelCache)
            m_owner.storePendingRename();
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTableView::currentChanged(current, previous);
        // Only a change of row stores the pending rename.
        if (current.row() != previous.row())
            m_owner.storePendingRename();
    }

private:
    TfmOpen& m_owner;
};

TfmOpen::TfmOpen(ShellContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_grid(new RingGrid(*this, this))
    , m_model(new QStandardItemModel(0, 1, this))
    , m_delete(new QPushButton(this))
    , m_rename(new QPushButton(this))
    , m_open(new QPushButton(QStringLiteral("Открыть"), this))
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), this))
{
    setObjectName(QStringLiteral("fmOpen"));
    setWindowTitle(QStringLiteral("Открыть кольцо"));
    m_model->setHorizontalHeaderLabels({QStringLiteral("Название кольца")});
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setModel(m_model);
    // No edit triggers: editing starts only from renameCurrent(), which calls edit() directly.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setVisible(true); // the row indicator
    m_grid->setMinimumSize(360, 240);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        // A double-click opens the ring unless a name is being edited.
        if (!m_grid->isEditing())
            accept();
    });
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        // Rows filled in by refresh() are not renames.
        if (m_loading)
            return;
        // Keeps the code and text of the latest edited row; storePendingRename() writes them.
        m_pendingKod = item->data(Qt::UserRole).toInt();
        m_pendingName = item->text();
    });

    m_delete->setObjectName(QStringLiteral("BtDelete"));
    m_delete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_delete->setToolTip(QStringLiteral("Удалить"));
    m_rename->setObjectName(QStringLiteral("BtEdit"));
    m_rename->setIcon(pencilIcon());
    m_rename->setToolTip(QStringLiteral("Изменить"));
    // The list's tools never become the button Enter presses, not even after a click.
    for (QPushButton* tool : {m_delete, m_rename}) {
        // Without autoDefault a clicked tool does not take over Enter from the default button, and
        // TabFocus keeps a click from moving focus onto it.
        tool->setAutoDefault(false);
        tool->setFocusPolicy(Qt::TabFocus);
    }
    m_open->setDefault(true);
    connect(m_delete, &QPushButton::clicked, this, &TfmOpen::deleteCurrent);
    connect(m_rename, &QPushButton::clicked, this, &TfmOpen::renameCurrent);
    connect(m_open, &QPushButton::clicked, this, &TfmOpen::accept);
    connect(m_cancel, &QPushButton::clicked, this, &TfmOpen::reject);

    auto* tools = new QHBoxLayout;
    tools->addWidget(m_delete);
    tools->addWidget(m_rename);
    tools->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttonRow(m_open, m_cancel));
    resize(420, 360);
}

void TfmOpen::showEvent(QShowEvent* event)
{
    // Run on each showing because the dialog is reused for every openRing().
    resetOpeningFocus(this, m_open, m_grid);
    QDialog::showEvent(event);
}

QTableView* TfmOpen::grid() const
{
    return m_grid;
}

int TfmOpen::rowCount() const
{
    return m_model->rowCount();
}

int TfmOpen::currentRing() const
{
    const QModelIndex index = m_grid->currentIndex();
    if (!index.isValid())
        return 0;
    // The ring code is kept under Qt::UserRole on each row's item; 0 means there is no current
    // row.
    return m_model->item(index.row())->data(Qt::UserRole).toInt();
}

bool TfmOpen::selectRing(int kod)
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->item(row)->data(Qt::UserRole).toInt() == kod) {
            m_grid->setCurrentIndex(m_model->index(row, 0));
            return true;
        }
    }
    return false;
}

void TfmOpen::refresh()
{
    // Remembered so the same ring is selected again after the reload.
    const int current = currentRing();
    QList<RingListEntry> rings;
    try {
        rings = RingCatalog(m_ctx.db()).liveRings();
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
    }
    // m_loading mutes itemChanged while rows are added, and the open editor is dropped before its
    // row goes away.
    m_loading = true;
    m_grid->endOpenEdit(false);
    m_model->removeRows(0, m_model->rowCount());
    for (const RingListEntry& ring : rings) {
        auto* item = new QStandardItem(ring.name);
        item->setData(ring.kod, Qt::UserRole);
        m_model->appendRow(item);
    }
    m_loading = false;
    // Any pending rename is dropped, because the names now come from the database.
    m_pendingKod = 0;
    m_pendingName.clear();
    // When the previous ring is gone, for example after it was deleted, the first row becomes
    // current.
    if (!selectRing(current) && m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 0));
}

void TfmOpen::renameCurrent()
{
    // An edit in progress is committed and stored before a new edit starts.
    m_grid->endOpenEdit(true);
    storePendingRename();
    const QModelIndex index = m_grid->currentIndex();
    if (m_model->rowCount() == 0 || !index.isValid())
        return;
    m_grid->setFocus();
    m_grid->edit(index);
}

void TfmOpen::deleteCurrent()
{
    m_grid->endOpenEdit(true);
    storePendingRename();
    const int kod = currentRing();
    // With no rows or no current ring there is nothing to delete.
    if (m_model->rowCount() == 0 || kod == 0)
        return;
    if (!m_ctx.messages->confirm(QStringLiteral("Удалить оптическое кольцо?"), QStringLiteral("Удаление")))
        return;
    // A ring whose window refuses to close (it has said why) is not deleted under it.
    if (m_ctx.rings && !m_ctx.rings->closeRing(kod))
        return;
    // Reached only after the confirmation and after the ring's window, if any, has closed.
    try {
        RingCatalog(m_ctx.db()).markDeleted(kod);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return;
    }
    m_ctx.journal->write(UserJournal::Rings, QStringLiteral("Удаление оптического кольца"), 0, kod);
    if (m_ctx.frame)
        m_ctx.frame->DeviceRefreshMonitoring();
    // The reload drops the deleted ring, and the first row becomes current.
    refresh();
}

bool TfmOpen::storePendingRename()
{
    if (m_pendingKod == 0)
        return false;
    // The pending fields are cleared before storeRename() runs, so the same rename is not written
    // twice if storing leads to another call.
    const int kod = m_pendingKod;
    const QString name = m_pendingName;
    m_pendingKod = 0;
    m_pendingName.clear();
    storeRename(kod, name);
    return true;
}

void TfmOpen::dropPendingRename()
{
    m_pendingKod = 0;
    m_pendingName.clear();
}

void TfmOpen::storeRename(int kod, const QString& name)
{
    try {
        RingCatalog catalog(m_ctx.db());
        // An unchanged name writes nothing and leaves no journal entry.
        if (catalog.ringName(kod) == name)
            return; // nothing changed
        catalog.rename(kod, name);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return;
    }
    // Open ring windows get the new name only after the database update succeeded.
    if (m_ctx.rings)
        m_ctx.rings->ringRenamed(kod, name);
    m_ctx.journal->write(UserJournal::Rings, QStringLiteral("Изменение имя оптического кольца"), 0, kod);
    if (m_ctx.frame)
        m_ctx.frame->DeviceRefreshMonitoring();
}

void TfmOpen::accept()
{
    // An edit still open is taken as confirmed.
    m_grid->endOpenEdit(true);
    // Stored before the dialog closes, so openRing() reads the renamed list.
    storePendingRename();
    QDialog::accept();
}

void TfmOpen::reject()
{
    // The open edit is dropped without reaching the model, so it records no pending rename.
    m_grid->endOpenEdit(false);
    dropPendingRename();
    refresh(); // an edit left unconfirmed is discarded
    dropPendingRename();
    QDialog::reject();
}

// --- RingCommands ---------------------------------------------------------------------------------

int RingCommands::createRing()
{
    // When the window cannot be had, no ring is created and 0 is returned.
    TfmNew* window = m_ctx.windows->get<TfmNew>();
    if (!window)
        return 0;
    const std::optional<QString> name = window->askName();
    if (!name)
        return 0;
    int kod = 0;
    try {
        RingCatalog catalog(m_ctx.db());
        // Only live rings count for uniqueness, so a deleted ring's name can be reused.
        if (catalog.liveRingNamed(*name)) {
            m_ctx.messages->show(QStringLiteral("Введите уникальное имя кольца!"), plainCaption(),
                                 MessageIcon::None);
            return 0;
        }
        kod = catalog.insertRing(*name);
        // The ring's own tables are created after its row, under the same error handling.
        m_ctx.database->createRingTables(kod);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return kod;
    }
    // Journalled only on success; every failure above returns before this line.
    m_ctx.journal->write(UserJournal::Rings, QStringLiteral("Добавление нового оптического кольца:") + *name);
    // The new ring's window opens right away.
    if (m_ctx.rings)
        m_ctx.rings->openRing(kod);
    return kod;
}

int RingCommands::openRing()
{
    TfmOpen* window = m_ctx.windows->get<TfmOpen>();
    if (!window)
        return 0;
    // refresh() is run before the dialog is shown, and again after acceptance to pick up any
    // deletions or renames made in the dialog. It keeps the selected ring, so currentRing() below
    // still names the chosen one.
    window->refresh();
    if (window->exec() != QDialog::Accepted)
        return 0;
    window->refresh();
    // An empty list opens nothing and returns 0.
    if (window->rowCount() == 0)
        return 0;
    const int kod = window->currentRing();
    if (kod == 0 || !m_ctx.rings)
        return 0;
    // The code is returned only when the ring window opened; otherwise 0.
    return m_ctx.rings->openRing(kod) ? kod : 0;
}

} // namespace rc::shell
