/*
 * Edits one expansion plate slot (PlateSlot) in place. A kind combo chooses the plate kind, and a
 * stacked widget shows one of four pages: empty, the E1 port grid, the Ethernet ports and streams
 * grids, or the serial port tabs. refresh and showKind copy the slot into the widgets with
 * m_filling set, so the signals this raises write nothing back. User edits go straight into the
 * slot's PortSettings and StreamSettings and emit changed; edits that alter other cells go through
 * edited(), which refills the whole page. Marker and stream picker dialogs are created on first
 * use and kept.
 */
#include "config/PlatePage.h"

#include "config/NoTyping.h"
#include "config/PortDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rc::config {

using rc::db::V35Group;

namespace {

// An integer cell edited in a spin box 0..7 (the expected VC-12 signal label).
class LabelDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the editor is supplied; the base delegate moves the integer between the spin box and
    // the model. Its 0..7 range matches the clamp in takeTractItem.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 7);
        spin->setFrame(false);
        return spin;
    }
};

// A cell edited by choosing one of a list of texts.
class ChoiceDelegate : public QStyledItemDelegate
{
public:
    // The list is a function called each time an editor opens, so it reflects the slot's ports at
    // that moment.
    ChoiceDelegate(std::function<QStringList()> choices, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_choices(std::move(choices))
    {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* combo = new QComboBox(parent);
        combo->addItems(m_choices());
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        // Text that is not in the list selects the first entry; for the stream port column that
        // entry is the empty "no port" choice.
        combo->setCurrentIndex(qMax(0, combo->findText(index.data().toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Stores the chosen text; streamItemChanged maps it back to a port number by name.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    std::function<QStringList()> m_choices;
};

// Not editable by default, so J2 marker cells can change only through the marker dialog opened in
// activated.
QTableWidgetItem* textItem(const QString& text, bool editable = false)
{
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

QTableWidgetItem* checkItem(bool checked)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Stored under EditRole as an int, so the spin box editor receives a number rather than text.
QTableWidgetItem* numberItem(int value)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    item->setData(Qt::EditRole, value);
    return item;
}

bool checked(const QTableWidgetItem* item)
{
    return item->checkState() == Qt::Checked;
}

// The columns of what an E1 port and a stream both have, the settings of an E1 tract.
struct TractColumns
{
    int control;
    int j2id;
    int j2st;
    int j2cl;
    int vcst;
    int erld; // the first of ErldCount
};
// The E1 grid and the streams grid hold the same tract cells at different column positions, so the
// shared helpers take their positions from these tables.
constexpr TractColumns E1Tract{PlatePage::E1Control, PlatePage::E1J2Id, PlatePage::E1J2St,
                               PlatePage::E1J2Cl,    PlatePage::E1Vcst, PlatePage::E1Erld};
constexpr TractColumns StreamTract{PlatePage::StControl, PlatePage::StJ2Id, PlatePage::StJ2St,
                                   PlatePage::StJ2Cl,    PlatePage::StVcst, PlatePage::StErld};

// The cells of a tract's settings (PortSettings or StreamSettings) in a row of a grid.
template <class Settings>
void setTractItems(QTableWidget* grid, int row, const Settings& s, const TractColumns& c)
{
    // Markers are shown through display() as read-only text; the other cells are checkable or
    // numeric.
    grid->setItem(row, c.control, checkItem(s.control));
    grid->setItem(row, c.j2id, textItem(s.j2id.display()));
    grid->setItem(row, c.j2st, textItem(s.j2st.display()));
    grid->setItem(row, c.j2cl, checkItem(s.j2cl));
    grid->setItem(row, c.vcst, numberItem(s.vcst));
    for (int i = 0; i < ErldCount; ++i)
        grid->setItem(row, c.erld + i, checkItem(s.erld[static_cast<size_t>(i)]));
}

// An edited cell of a tract's settings taken into them; false when the cell's column is none of those.
template <class Settings> bool takeTractItem(Settings& s, const QTableWidgetItem* item, const TractColumns& c)
{
    // The two J2 marker columns end in the final branch and return false, because markers are
    // never edited in the cell itself.
    const int column = item->column();
    if (column == c.control)
        s.control = checked(item);
    else if (column == c.j2cl)
        s.j2cl = checked(item);
    else if (column == c.vcst)
        s.vcst = qBound(0, item->data(Qt::EditRole).toInt(), 7);
    else if (column >= c.erld && column < c.erld + ErldCount)
        s.erld[static_cast<size_t>(column - c.erld)] = checked(item);
    else
        return false;
    return true;
}

// AnyKeyPressed lets typing start editing an editable cell directly.
QTableWidget* makeGrid(QWidget* parent, const QStringList& headers, const QString& name)
{
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(name);
    grid->setColumnCount(static_cast<int>(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    return grid;
}

QStringList tractHeaders()
{
    // One header per tract column, then one per erldNames entry; callers put their own leading
    // columns in front.
    QStringList h = {QStringLiteral("Мониторинг"), QStringLiteral("Маркер J2"),
                     QStringLiteral("Ожидаемый\nмаркер J2"),
                     QStringLiteral("Контроль приема\nмаркера тракта J2"),
                     QStringLiteral("Ожидаемый тип\nнагрузки VC-12")};
    for (const QString& name : erldNames())
        h << name;
    return h;
}

// first is the grid column of the first error LED column; one tooltip is set for each of the
// ErldCount columns.
void setErldTooltips(QTableWidget* grid, int first)
{
    for (int i = 0; i < ErldCount; ++i)
        grid->horizontalHeaderItem(first + i)->setToolTip(
            QStringLiteral("Вывод ошибок на аварийный светодиод"));
}

// A combo box of one V.35 value list; a stored value missing from the list is shown as it is.
void fillV35(QComboBox* combo, const QList<rc::db::V35Command>& list, const QString& current)
{
    // Each item shows the command's name and carries its cmd as data, and the stored value is
    // looked up by data. The combo is cleared first, so values appended by earlier fills do not
    // pile up.
    combo->clear();
    for (const rc::db::V35Command& c : list)
        combo->addItem(c.name, c.cmd);
    int index = combo->findData(current);
    // Example: list {A, B} and stored "C" give a third item "C", which is selected, so the stored
    // value is shown and kept unchanged.
    if (index < 0) {
        combo->addItem(current, current);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// Works like fillV35, except that the text and the data are the same string.
void fillPlain(QComboBox* combo, const QStringList& values, const QString& current)
{
    combo->clear();
    for (const QString& v : values)
        combo->addItem(v, v);
    int index = combo->findData(current);
    if (index < 0) {
        combo->addItem(current, current);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

} // namespace

// Widgets of one serial port tab. port is 1 or 2; the async fields sit on page 0 of panels and the
// sync fields on page 1.
struct PlatePage::SerialPanel
{
    int port = 0;
    QWidget* widget = nullptr;
    QComboBox* intf = nullptr;
    QComboBox* sync = nullptr;
    QComboBox* mode = nullptr;
    QComboBox* ss = nullptr;
    QComboBox* ll = nullptr;
    QCheckBox* control = nullptr;
    QCheckBox* drs = nullptr;
    QStackedWidget* panels = nullptr;
    // asynchronous
    QComboBox* brA = nullptr;
    QComboBox* sc = nullptr;
    QComboBox* par = nullptr;
    QComboBox* fc = nullptr;
    QComboBox* ctsA = nullptr;
    QComboBox* bc = nullptr;
    QPushButton* threadsA = nullptr;
    // synchronous
    QComboBox* brS = nullptr;
    QComboBox* ctsS = nullptr;
    QCheckBox* txc = nullptr;
    QCheckBox* rxc = nullptr;
    QCheckBox* scte = nullptr;
    QPushButton* threadsS = nullptr;
};

// Stack pages are added in the order none, E1, Ethernet, serial, which gives indices 0 to 3;
// showKind relies on these indices.
PlatePage::PlatePage(PlateSlot& slot, const rc::db::V35Lists& v35, QWidget* parent)
    : QWidget(parent)
    , m_slot(slot)
    , m_v35(v35)
    , m_kind(new QComboBox(this))
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("Plate%1").arg(slot.slot()));
    m_kind->setObjectName(QStringLiteral("cbPlate%1").arg(slot.slot()));
    m_kind->installEventFilter(new NoTyping(m_kind));
    for (const PlateKind& kind : PlateKinds::all())
        m_kind->addItem(kind.name, kind.kod);
    m_kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Тип платы расширения"), this));
    top->addWidget(m_kind);
    top->addStretch();

    // No plate.
    m_stack->addWidget(new QWidget(m_stack));

    // E1 ports.
    QStringList e1 = {QStringLiteral("Порт")};
    e1 += tractHeaders();
    e1 << QStringLiteral("Заворот");
    m_e1 = makeGrid(m_stack, e1, QStringLiteral("GridE1_%1").arg(slot.slot()));
    setErldTooltips(m_e1, E1Erld);
    m_e1->setItemDelegateForColumn(E1Vcst, new LabelDelegate(m_e1));
    m_stack->addWidget(m_e1);

    // Ethernet ports, or their streams.
    auto* eth = new QWidget(m_stack);
    m_extended = new QCheckBox(QStringLiteral("Расширенные настройки"), eth);
    m_extended->setObjectName(QStringLiteral("cxExtended%1").arg(slot.slot()));
    m_ethStack = new QStackedWidget(eth);
    m_ethPorts =
        makeGrid(m_ethStack,
                 {QStringLiteral("Порт"), QStringLiteral("Мониторинг"), QStringLiteral("Число потоков"),
                  QStringLiteral("Вывод ошибок на аварийный светодиод")},
                 QStringLiteral("GridEthernet%1").arg(slot.slot()));
    QStringList streams = {QStringLiteral("Поток"), QStringLiteral("Порт")};
    streams += tractHeaders();
    m_streams = makeGrid(m_ethStack, streams, QStringLiteral("GridStreams%1").arg(slot.slot()));
    setErldTooltips(m_streams, StErld);
    m_streams->setItemDelegateForColumn(StVcst, new LabelDelegate(m_streams));
    // The leading empty string stands for port 0, no port; the names that follow are in the slot's
    // port order.
    m_streams->setItemDelegateForColumn(StPort, new ChoiceDelegate(
                                                    [this] {
                                                        QStringList names = {QString()};
                                                        for (const PortSettings& p : m_slot.ports())
                                                            names << PlateKinds::portName(
                                                                m_slot.kind(), m_slot.slot(), p.port);
                                                        return names;
                                                    },
                                                    m_streams));
    m_ethStack->addWidget(m_ethPorts);
    m_ethStack->addWidget(m_streams);
    auto* ethLayout = new QVBoxLayout(eth);
    ethLayout->setContentsMargins(0, 0, 0, 0);
    ethLayout->addWidget(m_extended);
    ethLayout->addWidget(m_ethStack);
    m_stack->addWidget(eth);

    // Serial ports.
    m_serialTabs = new QTabWidget(m_stack);
    m_serialTabs->setObjectName(QStringLiteral("SerialPorts%1").arg(slot.slot()));
    m_serialTabs->setTabBarAutoHide(true); // a one-port plate shows no tabs
    // Both panels are always built; fillSerial puts a tab back only for the ports the slot
    // actually has.
    buildSerialPanel(1);
    buildSerialPanel(2);
    m_stack->addWidget(m_serialTabs);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_stack, 1);

    // During refresh the index is set under m_filling, so a fill does not write the kind back to
    // the slot.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling)
            return;
        m_slot.setKind(m_kind->currentData().toInt());
        showKind();
        emit changed();
    });
    connect(m_extended, &QCheckBox::toggled, this,
            [this](bool on) { m_ethStack->setCurrentIndex(on ? 1 : 0); });
    connect(m_e1, &QTableWidget::itemChanged, this, &PlatePage::e1ItemChanged);
    connect(m_ethPorts, &QTableWidget::itemChanged, this, &PlatePage::ethItemChanged);
    connect(m_streams, &QTableWidget::itemChanged, this, &PlatePage::streamItemChanged);
    for (QTableWidget* grid : {m_e1, m_ethPorts, m_streams}) {
        // A double click and Enter both activate a cell.
        connect(grid, &QTableWidget::cellActivated, this,
                [this, grid](int row, int column) { activated(grid, row, column); });
    }
    // Initial fill from the slot.
    refresh();
}

PlatePage::~PlatePage() = default;

void PlatePage::buildSerialPanel(int port)
{
    // The panel struct is owned by m_serial; its widgets are owned by their Qt parents.
    auto panel = std::make_unique<SerialPanel>();
    SerialPanel& p = *panel;
    p.port = port;
    p.widget = new QWidget(m_serialTabs);
    const auto combo = [&p](const QString& name) {
        auto* c = new QComboBox(p.widget);
        c->setObjectName(name);
        c->installEventFilter(new NoTyping(c));
        return c;
    };
    p.intf = combo(QStringLiteral("cbIntf"));
    p.sync = combo(QStringLiteral("cbSync"));
    p.mode = combo(QStringLiteral("cbPortMode"));
    p.ss = combo(QStringLiteral("cbSS"));
    p.ll = combo(QStringLiteral("cbLL"));
    p.control = new QCheckBox(QStringLiteral("Контроль"), p.widget);
    p.drs = new QCheckBox(QStringLiteral("Трансляция DTR в удаленные DCD/DSR"), p.widget);
    auto* common = new QFormLayout;
    common->addRow(QStringLiteral("Интерфейс"), p.intf);
    common->addRow(QStringLiteral("Режим синхронизации"), p.sync);
    common->addRow(QStringLiteral("Режим"), p.mode);
    common->addRow(QStringLiteral("Источник синхронизации"), p.ss);
    common->addRow(QStringLiteral("Управление заворотом"), p.ll);
    common->addRow(p.control);
    common->addRow(p.drs);

    p.panels = new QStackedWidget(p.widget);
    auto* async = new QGroupBox(QStringLiteral("Асинхронный режим"), p.panels);
    p.brA = combo(QStringLiteral("cbBrAsync"));
    p.sc = combo(QStringLiteral("cbStopBits"));
    p.par = combo(QStringLiteral("cbParity"));
    p.fc = combo(QStringLiteral("cbFlow"));
    p.ctsA = combo(QStringLiteral("cbCtsAsync"));
    p.bc = combo(QStringLiteral("cbBits"));
    p.threadsA = new QPushButton(p.widget);
    p.threadsA->setObjectName(QStringLiteral("BtThreadsAsync"));
    auto* asyncForm = new QFormLayout(async);
    asyncForm->addRow(QStringLiteral("Скорость работы, бит/с"), p.brA);
    asyncForm->addRow(QStringLiteral("Кол-во стоповых битов"), p.sc);
    asyncForm->addRow(QStringLiteral("Контроль четности"), p.par);
    asyncForm->addRow(QStringLiteral("Управление потоком"), p.fc);
    asyncForm->addRow(QStringLiteral("Формирование CTS"), p.ctsA);
    asyncForm->addRow(QStringLiteral("Число бит"), p.bc);
    asyncForm->addRow(QStringLiteral("Число потоков"), p.threadsA);
    auto* sync = new QGroupBox(QStringLiteral("Синхронный режим"), p.panels);
    p.brS = combo(QStringLiteral("cbBrSync"));
    p.ctsS = combo(QStringLiteral("cbCtsSync"));
    p.txc = new QCheckBox(QStringLiteral("Инвентировать TxC"), sync);
    p.rxc = new QCheckBox(QStringLiteral("Инвентировать RxC"), sync);
    p.scte = new QCheckBox(QStringLiteral("Инвентировать SCTE"), sync);
    p.threadsS = new QPushButton(sync);
    p.threadsS->setObjectName(QStringLiteral("BtThreadsSync"));
    auto* syncForm = new QFormLayout(sync);
    syncForm->addRow(QStringLiteral("Скорость работы, кбит/с"), p.brS);
    syncForm->addRow(QStringLiteral("Формирование CTS"), p.ctsS);
    syncForm->addRow(p.txc);
    syncForm->addRow(p.rxc);
    syncForm->addRow(p.scte);
    syncForm->addRow(QStringLiteral("Число потоков"), p.threadsS);
    p.panels->addWidget(async);
    p.panels->addWidget(sync);

    auto* layout = new QHBoxLayout(p.widget);
    layout->addLayout(common);
    layout->addWidget(p.panels);
    layout->addStretch();
    m_serialTabs->addTab(p.widget, QString());

    // The port is looked up again at each signal rather than held. When the slot has no such port
    // the result is null and the edit is dropped.
    const auto settings = [this, port]() -> PortSettings* { return m_slot.port(port); };
    // QComboBox::activated fires only on user choice, not on setCurrentIndex during fills. The
    // value written is the item's data: the V.35 cmd or the plain text.
    const auto onCombo = [this, settings](QComboBox* c, QString PortSettings::*field) {
        connect(c, &QComboBox::activated, this, [this, c, settings, field] {
            if (PortSettings* s = settings()) {
                s->*field = c->currentData().toString();
                edited();
            }
        });
    };
    onCombo(p.intf, &PortSettings::intf);
    onCombo(p.mode, &PortSettings::portmode);
    onCombo(p.ss, &PortSettings::ss);
    onCombo(p.ll, &PortSettings::ll);
    // The async and sync rate combos both write br; only the panel matching the sync mode is
    // visible. The two CTS combos below share cts the same way.
    onCombo(p.brA, &PortSettings::br);
    onCombo(p.brS, &PortSettings::br);
    onCombo(p.sc, &PortSettings::sc);
    onCombo(p.par, &PortSettings::par);
    onCombo(p.fc, &PortSettings::fc);
    onCombo(p.ctsA, &PortSettings::cts);
    onCombo(p.ctsS, &PortSettings::cts);
    onCombo(p.bc, &PortSettings::bc);
    // Sync goes through the slot instead of a plain field write. edited() then refills the page,
    // which switches the async/sync panel.
    connect(p.sync, &QComboBox::activated, this, [this, port, c = p.sync] {
        m_slot.setSync(port, c->currentData().toString());
        edited();
    });
    const auto onCheck = [this, settings](QCheckBox* box, bool PortSettings::*field) {
        // clicked, like activated, is emitted only by user action, never by setChecked during
        // fills.
        connect(box, &QCheckBox::clicked, this, [this, box, settings, field] {
            if (PortSettings* s = settings()) {
                s->*field = box->isChecked();
                edited();
            }
        });
    };
    onCheck(p.control, &PortSettings::control);
    onCheck(p.drs, &PortSettings::drs);
    onCheck(p.txc, &PortSettings::txc);
    onCheck(p.rxc, &PortSettings::rxc);
    onCheck(p.scte, &PortSettings::scte);
    connect(p.threadsA, &QPushButton::clicked, this, [this, port] { chooseStreams(port); });
    connect(p.threadsS, &QPushButton::clicked, this, [this, port] { chooseStreams(port); });
    m_serial.push_back(std::move(panel));
}

// Refills the page before announcing the change, so dependent cells such as thread counts and
// enabled states are updated first.
void PlatePage::edited()
{
    if (m_filling)
        return;
    refresh();
    emit changed();
}

int PlatePage::selectedKind() const
{
    return m_kind->currentData().toInt();
}

// An unknown kind, or the kind already shown, changes nothing. Otherwise the index change runs the
// currentIndexChanged handler, which writes the kind to the slot.
void PlatePage::selectKind(int kind)
{
    const int index = m_kind->findData(PlateKinds::normalised(kind));
    if (index >= 0 && index != m_kind->currentIndex())
        m_kind->setCurrentIndex(index);
}

void PlatePage::refresh()
{
    m_filling = true;
    // A slot kind missing from the combo shows the first entry and leaves the slot as it is.
    m_kind->setCurrentIndex(qMax(0, m_kind->findData(m_slot.kind())));
    m_filling = false;
    showKind();
}

void PlatePage::showKind()
{
    // The first matching test picks the page; a kind matching none shows the empty page 0.
    const int kind = m_slot.kind();
    m_filling = true;
    if (PlateKinds::isEthernet(kind)) {
        fillEthernet();
        fillStreams();
        m_stack->setCurrentIndex(2);
    } else if (PlateKinds::isSerial(kind)) {
        fillSerial();
        m_stack->setCurrentIndex(3);
    } else if (PlateKinds::isE1(kind)) {
        fillE1();
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(0);
    }
    m_filling = false;
}

void PlatePage::fillE1()
{
    // One row per port in slot order; editedPort and activated rely on the row number equalling
    // the port's index.
    const QList<PortSettings>& ports = m_slot.ports();
    m_e1->setRowCount(static_cast<int>(ports.size()));
    for (int r = 0; r < ports.size(); ++r) {
        const PortSettings& p = ports.at(r);
        m_e1->setItem(r, E1Port, textItem(PlateKinds::portName(m_slot.kind(), m_slot.slot(), p.port)));
        setTractItems(m_e1, r, p, E1Tract);
        m_e1->setItem(r, E1Zavorot, checkItem(p.zavorot));
    }
}

void PlatePage::fillEthernet()
{
    const QList<PortSettings>& ports = m_slot.ports();
    m_ethPorts->setRowCount(static_cast<int>(ports.size()));
    for (int r = 0; r < ports.size(); ++r) {
        const PortSettings& p = ports.at(r);
        m_ethPorts->setItem(r, EthPort, textItem(PlateKinds::portName(m_slot.kind(), m_slot.slot(), p.port)));
        m_ethPorts->setItem(r, EthControl, checkItem(p.control));
        // Shows the number of streams assigned to the port. The cell is read-only, and activating
        // it opens the stream picker.
        QTableWidgetItem* threads = textItem(QString::number(m_slot.streamsOf(p.port).size()));
        threads->setToolTip(QStringLiteral("Выбрать потоки порта (двойной щелчок или Enter)"));
        m_ethPorts->setItem(r, EthThreads, threads);
        m_ethPorts->setItem(r, EthErld, checkItem(p.erldEth));
    }
}

void PlatePage::fillStreams()
{
    // Rows follow displayStreams, whose order can differ from the slot's own list. Each row
    // therefore keeps its stream number under UserRole, and edits find the stream by that number.
    const QList<StreamSettings> streams = m_slot.displayStreams();
    m_streams->setRowCount(static_cast<int>(streams.size()));
    for (int r = 0; r < streams.size(); ++r) {
        const StreamSettings& s = streams.at(r);
        QTableWidgetItem* name = textItem(PlateKinds::streamName(m_slot.slot(), s.stream));
        name->setData(Qt::UserRole, s.stream);
        m_streams->setItem(r, StStream, name);
        m_streams->setItem(
            r, StPort,
            textItem(s.port ? PlateKinds::portName(m_slot.kind(), m_slot.slot(), s.port) : QString(), true));
        setTractItems(m_streams, r, s, StreamTract);
    }
}

void PlatePage::fillSerial()
{
    const int kind = m_slot.kind();
    // removeTab only detaches a panel widget without deleting it, so panels are re-added below
    // only for ports that exist.
    while (m_serialTabs->count() > 0)
        m_serialTabs->removeTab(0);
    for (const std::unique_ptr<SerialPanel>& panel : m_serial) {
        SerialPanel& p = *panel;
        const PortSettings* s = m_slot.port(p.port);
        if (!s)
            continue;
        m_serialTabs->addTab(p.widget, PlateKinds::portName(kind, m_slot.slot(), p.port));
        fillV35(p.intf, m_v35.list(V35Group::Intf), s->intf);
        fillV35(p.sync, m_v35.list(V35Group::Sync), s->sync);
        fillV35(p.mode, m_v35.list(V35Group::PortMode), s->portmode);
        fillV35(p.ss, m_v35.list(V35Group::SS), s->ss);
        fillV35(p.ll, m_v35.list(V35Group::LL), s->ll);
        p.control->setChecked(s->control);
        p.drs->setChecked(s->drs);
        // Page 0 holds the async panel and page 1 the sync panel.
        const bool async = s->isAsynchronous();
        p.panels->setCurrentIndex(async ? 0 : 1);
        // Both rate combos are filled from the same br; a value missing from one group's list is
        // appended there as it stands.
        fillV35(p.brA, m_v35.list(V35Group::BrASync), s->br);
        fillV35(p.brS, m_v35.list(V35Group::BrSync), s->br);
        // Stop bits are "1", "1.5" or "2" on every slot.
        fillPlain(p.sc, {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, s->sc);
        fillV35(p.par, m_v35.list(V35Group::Par), s->par);
        fillV35(p.fc, m_v35.list(V35Group::FC), s->fc);
        fillV35(p.ctsA, m_v35.list(V35Group::Cts), s->cts);
        fillV35(p.ctsS, m_v35.list(V35Group::Cts), s->cts);
        fillPlain(p.bc,
                  {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                   QStringLiteral("8")},
                  s->bc);
        p.txc->setChecked(s->txc);
        p.rxc->setChecked(s->rxc);
        p.scte->setChecked(s->scte);
        // CTS forming can be chosen only when the port mode is DCE.
        const bool dce = s->portmode == QLatin1String("DCE");
        p.ctsA->setEnabled(dce);
        p.ctsS->setEnabled(dce);
        // Both thread buttons show the stream count that br needs. They are disabled when br is
        // OFF.
        const QString count = QString::number(PlateSlot::streamsNeeded(s->br));
        p.threadsA->setText(count);
        p.threadsS->setText(count);
        p.threadsA->setEnabled(s->br != QLatin1String("OFF"));
        p.threadsS->setEnabled(s->br != QLatin1String("OFF"));
    }
}

PortSettings* PlatePage::editedPort(const QTableWidgetItem* item)
{
    QList<PortSettings>& ports = m_slot.ports();
    // Returns null during fills and for rows past the end of the port list.
    if (m_filling || item->row() >= ports.size())
        return nullptr;
    return &ports[item->row()];
}

void PlatePage::e1ItemChanged(QTableWidgetItem* item)
{
    PortSettings* p = editedPort(item);
    if (!p)
        return;
    if (item->column() == E1Zavorot)
        p->zavorot = checked(item);
    else if (!takeTractItem(*p, item, E1Tract))
        return;
    emit changed();
}

void PlatePage::ethItemChanged(QTableWidgetItem* item)
{
    PortSettings* p = editedPort(item);
    if (!p)
        return;
    if (item->column() == EthControl)
        p->control = checked(item);
    else if (item->column() == EthErld)
        p->erldEth = checked(item);
    else
        return;
    emit changed();
}

void PlatePage::streamItemChanged(QTableWidgetItem* item)
{
    if (m_filling)
        return;
    // The stream is found by the number stored in the row's first cell, not by the row index; a
    // number that is no longer in the slot is ignored.
    const int number = m_streams->item(item->row(), StStream)->data(Qt::UserRole).toInt();
    StreamSettings* s = nullptr;
    for (StreamSettings& candidate : m_slot.streams())
        if (candidate.stream == number)
            s = &candidate;
    if (!s)
        return;
    if (item->column() == StPort) {
        // The cell text is matched against the port names; empty or unknown text gives port 0,
        // meaning no port.
        int port = 0;
        for (const PortSettings& p : m_slot.ports())
            if (PlateKinds::portName(m_slot.kind(), m_slot.slot(), p.port) == item->text())
                port = p.port;
        // Choosing the same port again does nothing.
        if (port == s->port)
            return;
        s->port = port;
        m_slot.recountThreads();
        // Re-sort after the event that changed the item has finished.
        QMetaObject::invokeMethod(
            this, [this] { edited(); }, Qt::QueuedConnection);
        return;
    }
    if (!takeTractItem(*s, item, StreamTract))
        return;
    emit changed();
}

void PlatePage::activated(QTableWidget* grid, int row, int column)
{
    // The dialog returns nothing on cancel. An answer equal to the current marker is not counted
    // as an edit either.
    const auto editMarker = [this](Marker& marker, const QString& caption) {
        if (std::optional<Marker> answer = markerDialog()->ask(caption, marker);
            answer && *answer != marker) {
            marker = *answer;
            edited();
        }
    };
    if (grid == m_e1 && (column == E1J2Id || column == E1J2St)) {
        // The row indexes the port list directly, because fillE1 lays out ports in slot order.
        PortSettings& p = m_slot.ports()[row];
        const QString name = PlateKinds::portName(m_slot.kind(), m_slot.slot(), p.port);
        if (column == E1J2Id)
            editMarker(p.j2id, QStringLiteral("Маркер J2 ") + name);
        else
            editMarker(p.j2st, QStringLiteral("Ожидаемый маркер J2 ") + name);
    } else if (grid == m_streams && (column == StJ2Id || column == StJ2St)) {
        // Stream rows carry their stream number, so the marker edited belongs to that stream
        // whatever the display order.
        const int number = m_streams->item(row, StStream)->data(Qt::UserRole).toInt();
        for (StreamSettings& s : m_slot.streams()) {
            if (s.stream != number)
                continue;
            const QString name = PlateKinds::streamName(m_slot.slot(), number);
            if (column == StJ2Id)
                editMarker(s.j2id, QStringLiteral("Маркер J2 ") + name);
            else
                editMarker(s.j2st, QStringLiteral("Ожидаемый маркер J2 ") + name);
        }
    } else if (grid == m_ethPorts && column == EthThreads) {
        chooseStreams(m_slot.ports().at(row).port);
    }
}

void PlatePage::chooseStreams(int port)
{
    const QString name = PlateKinds::portName(m_slot.kind(), m_slot.slot(), port);
    std::optional<QList<int>> chosen;
    // For serial plates, streams are distributed before asking, and the picker receives the count
    // that br needs. Ethernet plates get no count; for other kinds chosen stays empty and nothing
    // happens.
    if (PlateKinds::isSerial(m_slot.kind())) {
        const PortSettings* p = m_slot.port(port);
        if (!p)
            return;
        m_slot.distributeSerialStreams();
        chosen = serialPicker()->ask(name, m_slot.slot(), m_slot.freeStreams(), m_slot.streamsOf(port),
                                     PlateSlot::streamsNeeded(p->br));
    } else if (PlateKinds::isEthernet(m_slot.kind())) {
        chosen = ethernetPicker()->ask(name, m_slot.slot(), m_slot.freeStreams(), m_slot.streamsOf(port));
    }
    if (!chosen)
        return;
    // Writes the choice to the slot, then refills the page so the thread counts show the new
    // assignment.
    m_slot.assignStreams(port, *chosen);
    edited();
}

TfmMarker* PlatePage::markerDialog()
{
    // Created once with this page as parent and reused for every later request; the two pickers
    // below follow the same pattern.
    if (!m_marker)
        m_marker = new TfmMarker(this);
    return m_marker;
}

TfmEthernet* PlatePage::ethernetPicker()
{
    if (!m_ethernetPicker)
        m_ethernetPicker = new TfmEthernet(this);
    return m_ethernetPicker;
}

TfmV35* PlatePage::serialPicker()
{
    if (!m_serialPicker)
        m_serialPicker = new TfmV35(this);
    return m_serialPicker;
}

} // namespace rc::config
