/*
 * Provides the device properties window of one half-set: general settings, markers and three plate
 * pages, with Save, Read, Write, Break and Close. Editors write straight into m_props through
 * field accessors kept in Bindings. fillControls() pushes m_props back into every editor under
 * m_loading, so the resulting signals do not count as edits. markChanged() sets m_changed, which
 * enables Save. Reads and writes go through the request board: publish() puts the device state
 * there, a tag is set and raiseNewJob() is signalled. Progress returns through takeRecord() until
 * a Finished, jobEnd or break record clears m_reading and m_writing.
 */
#include "config/TfmAdjust.h"

#include "config/DevicePropertiesWindows.h"
#include "config/NoTyping.h"
#include "config/PlatePage.h"
#include "config/PortDialogs.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "link/monitor/WindowRecord.h"
#include "link/write/PropertiesExchange.h"
#include "link/write/SettingsScript.h"
#include "link/write/WriteTexts.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>

namespace rc::config {

using rc::shell::Answer;
using rc::shell::Buttons;
using rc::shell::MessageIcon;

namespace {

// Caption of the refusal messages shown by save().
QString plainCaption()
{
    return QStringLiteral("Центр управления \"Магистраль-N4\"");
}

// Combo box with fixed items. The NoTyping filter is parented to the combo, so it is deleted with
// it.
QComboBox* makeCombo(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    combo->installEventFilter(new NoTyping(combo));
    return combo;
}

// A label that takes two lines rather than being cut where the window is narrow.
QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Gain spin box in decibels over the given range, with NoTyping installed as on the combos.
QSpinBox* makeGain(QWidget* parent, const QString& name, int min, int max)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(min, max);
    spin->setSuffix(QStringLiteral(" Дб"));
    spin->installEventFilter(new NoTyping(spin));
    return spin;
}

} // namespace

// --- MarkerEdit ------------------------------------------------------------------------------------------

MarkerEdit::MarkerEdit(QWidget* parent)
    : QWidget(parent)
    , m_form(makeCombo(this, QStringLiteral("Form"), {QStringLiteral("Строка"), QStringLiteral("Число")}))
    , m_stack(new QStackedWidget(this))
    , m_text(new QLineEdit(m_stack))
    , m_number(new QSpinBox(m_stack))
{
    // Same limits as TfmMarker: text length, number range and at most three typed digits.
    m_text->setMaxLength(Marker::MaxTextLength);
    m_number->setRange(0, Marker::MaxNumber);
    m_number->findChild<QLineEdit*>()->setMaxLength(3);
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_number);
    // The stack is fixed at the line edit's height, so switching between the two editors does not
    // change the row height.
    m_stack->setFixedHeight(m_text->sizeHint().height());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    layout->addWidget(m_stack, 1);
    // Switching form shows the matching editor and counts as an edit. setMarker blocks this signal
    // while loading.
    connect(m_form, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_stack->setCurrentIndex(index);
        emit edited();
    });
    // textEdited fires only on typing, not on setText, so setMarker needs no blocker for the text
    // editor.
    connect(m_text, &QLineEdit::textEdited, this, &MarkerEdit::edited);
    connect(m_number, &QSpinBox::valueChanged, this, &MarkerEdit::edited);
}

// Shows a marker without emitting edited. The form combo and the spin box are blocked, and setText
// emits no textEdited. The editor not in use is reset to empty or 0, and numbers are clamped to
// 0..MaxNumber.
void MarkerEdit::setMarker(const Marker& marker)
{
    const QSignalBlocker a(m_form);
    const QSignalBlocker b(m_number);
    m_form->setCurrentIndex(marker.isText ? 0 : 1);
    m_stack->setCurrentIndex(marker.isText ? 0 : 1);
    m_text->setText(marker.isText ? marker.value : QString());
    m_number->setValue(marker.isText ? 0 : qBound(0, marker.value.toInt(), Marker::MaxNumber));
}

Marker MarkerEdit::marker() const
{
    // The value comes from the visible editor of the pair.
    if (m_form->currentIndex() == 0)
        return {m_text->text(), true};
    return {QString::number(m_number->value()), false};
}

// --- TfmAdjust -------------------------------------------------------------------------------------------

struct TfmAdjust::Bindings
{
    // Each editor is paired with a function returning a reference to its field in DeviceSettings.
    // fillControls reads through these and the edit handlers write through them, so one accessor
    // serves both directions.
    std::vector<std::pair<QCheckBox*, std::function<bool&(DeviceSettings&)>>> checks;
    std::vector<std::pair<MarkerEdit*, std::function<Marker&(DeviceSettings&)>>> markers;
    std::vector<std::pair<QComboBox*, std::function<int&(DeviceSettings&)>>> combos;
};

// Each plate page holds a reference to its slot in m_props and reports its edits through
// changed(), which feeds markChanged.
TfmAdjust::TfmAdjust(rc::shell::ShellContext& ctx, DevicePropertiesWindows& owner, int deviceId,
                     QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_owner(owner)
    , m_pages(new QTabWidget(this))
    , m_bindings(std::make_unique<Bindings>())
{
    // The object name carries the device id, for example fmAdjust7 for device 7.
    setObjectName(QStringLiteral("fmAdjust%1").arg(deviceId));
    m_props.id = deviceId;

    m_pages->addTab(buildGeneralPage(), QStringLiteral("Общие настройки"));
    m_pages->addTab(buildMarkerPage(), QStringLiteral("Маркеры"));
    for (int slot = 1; slot <= 3; ++slot) {
        auto* page = new PlatePage(m_props.slot(slot), m_ctx.database->v35Lists(), m_pages);
        m_plates[static_cast<size_t>(slot - 1)] = page;
        m_pages->addTab(page, QStringLiteral("Плата %1").arg(slot));
        connect(page, &PlatePage::changed, this, &TfmAdjust::markChanged);
    }

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LbStatus"));
    m_btRead = new QPushButton(QStringLiteral("Чтение настроек из оборудования"), this);
    m_btWrite = new QPushButton(QStringLiteral("Запись настроек в оборудование"), this);
    m_btBreak = new QPushButton(QStringLiteral("Прервать"), this);
    m_btSave = new QPushButton(QStringLiteral("Сохранить"), this);
    m_btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    m_btRead->setObjectName(QStringLiteral("BtRead"));
    m_btWrite->setObjectName(QStringLiteral("BtWrite"));
    m_btBreak->setObjectName(QStringLiteral("BtBreak"));
    m_btSave->setObjectName(QStringLiteral("BtSave"));
    m_btClose->setObjectName(QStringLiteral("BtClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    for (QPushButton* b : {m_btRead, m_btWrite, m_btBreak, m_btSave, m_btClose})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    // A save from the button is not a closing save. If the user answers No, the edits stay pending
    // and Save stays enabled.
    connect(m_btSave, &QPushButton::clicked, this, [this] { save(false); });
    connect(m_btRead, &QPushButton::clicked, this, &TfmAdjust::requestRead);
    connect(m_btWrite, &QPushButton::clicked, this, &TfmAdjust::requestWrite);
    connect(m_btBreak, &QPushButton::clicked, this, &TfmAdjust::requestBreak);
    // Inside an MDI area the sub-window is closed, so its frame goes with the window. Otherwise
    // the widget closes itself.
    connect(m_btClose, &QPushButton::clicked, this, [this] {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->close();
        else
            close();
    });
    // Whether Read and Write can be offered comes from the owner at creation. setExchangeAvailable
    // updates it later.
    m_exchange = owner.exchangeAvailable();
    updateButtons();
}

// The device state is taken off the board only if this window published it.
TfmAdjust::~TfmAdjust()
{
    if (m_published && m_ctx.board)
        m_ctx.board->remove<rc::link::DevicePropertiesState>(m_props.id);
}

// Builds the general page. Check boxes are registered in Bindings by check and wired in one loop
// at the end. Text fields, the alarm radio buttons and the gain spins write their own fields
// directly.
QWidget* TfmAdjust::buildGeneralPage()
{
    Bindings& b = *m_bindings;
    auto* page = new QWidget(m_pages);
    const auto check = [&](QWidget* parent, const QString& name, const QString& text,
                           std::function<bool&(DeviceSettings&)> field) {
        auto* box = new QCheckBox(text, parent);
        box->setObjectName(name);
        b.checks.emplace_back(box, std::move(field));
        return box;
    };

    auto* identity = new QGroupBox(QStringLiteral("Заводской номер полукомплекта"), page);
    m_serial = new QLineEdit(identity);
    m_serial->setObjectName(QStringLiteral("SerialNumberText"));
    m_serial->setMaxLength(6);
    // Accepts up to six digits. The empty string also matches, so the field may be cleared.
    m_serial->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), m_serial));
    (new QVBoxLayout(identity))->addWidget(m_serial);
    auto* naming = new QGroupBox(QStringLiteral("Название пункта связи"), page);
    m_name = new QLineEdit(naming);
    m_name->setObjectName(QStringLiteral("NameText"));
    m_name->setMaxLength(100);
    (new QVBoxLayout(naming))->addWidget(m_name);

    auto* optic = new QGroupBox(QStringLiteral("Оптический канал"), page);
    auto* opticGrid = new QGridLayout(optic);
    opticGrid->addWidget(new QLabel(QStringLiteral("Запад"), optic), 0, 1);
    opticGrid->addWidget(new QLabel(QStringLiteral("Восток"), optic), 0, 2);
    opticGrid->addWidget(wrapped(QStringLiteral("Вывод ошибок на аварийный светодиод"), optic), 1, 0);
    opticGrid->addWidget(check(optic, QStringLiteral("ledWChecked"), QString(),
                               [](DeviceSettings& s) -> bool& { return s.ledW; }),
                         1, 1);
    opticGrid->addWidget(
        check(optic, QStringLiteral("ledE"), QString(), [](DeviceSettings& s) -> bool& { return s.ledE; }), 1,
        2);
    opticGrid->addWidget(new QLabel(QStringLiteral("Мониторинг"), optic), 2, 0);
    opticGrid->addWidget(check(optic, QStringLiteral("oerr_mon_w"), QString(),
                               [](DeviceSettings& s) -> bool& { return s.oerrMonW; }),
                         2, 1);
    opticGrid->addWidget(check(optic, QStringLiteral("oerr_mon_e"), QString(),
                               [](DeviceSettings& s) -> bool& { return s.oerrMonE; }),
                         2, 2);

    auto* alarm = new QGroupBox(QStringLiteral("Аварийная станционная сигнализация"), page);
    m_closed = new QRadioButton(QStringLiteral("нормально замкнутые"), alarm);
    m_open = new QRadioButton(QStringLiteral("нормально разомкнутые"), alarm);
    m_closed->setObjectName(QStringLiteral("rbSignalClosed"));
    m_open->setObjectName(QStringLiteral("rbSignalOpen"));
    auto* alarmLayout = new QVBoxLayout(alarm);
    alarmLayout->addWidget(m_closed);
    alarmLayout->addWidget(m_open);
    // Only the "closed" button is watched: in the exclusive pair, its toggle alone gives the
    // state. m_loading keeps fillControls from counting as an edit.
    connect(m_closed, &QRadioButton::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        m_props.settings.signalClosed = on;
        markChanged();
    });

    auto* service = new QGroupBox(QStringLiteral("Служебная связь"), page);
    m_slPlate = makeCombo(service, QStringLiteral("SlComboBox"), DeviceSettings::slPlateItems());
    b.combos.emplace_back(m_slPlate, [](DeviceSettings& s) -> int& { return s.slPlate; });
    m_koeffPer = makeGain(service, QStringLiteral("KoeffPer"), -7, 0);
    m_koeffPr = makeGain(service, QStringLiteral("KoeffPr"), 0, 7);
    auto* serviceGrid = new QGridLayout(service);
    serviceGrid->addWidget(wrapped(QStringLiteral("Режим работы служебной связи"), service), 0, 0);
    serviceGrid->addWidget(m_slPlate, 0, 1);
    serviceGrid->addWidget(wrapped(QStringLiteral("Коэффициент усиления по передаче:"), service), 1, 0);
    serviceGrid->addWidget(m_koeffPer, 1, 1);
    serviceGrid->addWidget(wrapped(QStringLiteral("Коэффициент усиления по приему:"), service), 2, 0);
    serviceGrid->addWidget(m_koeffPr, 2, 1);
    // No m_loading test is needed here. markChanged ignores signals while loading, and
    // fillControls only writes back the value m_props already holds.
    connect(m_koeffPer, &QSpinBox::valueChanged, this, [this](int v) {
        m_props.settings.koeffPer = v;
        markChanged();
    });
    connect(m_koeffPr, &QSpinBox::valueChanged, this, [this](int v) {
        m_props.settings.koeffPr = v;
        markChanged();
    });

    auto* sync = new QGroupBox(QStringLiteral("Источник синхронизации"), page);
    m_sources = new QTableWidget(sync);
    m_sources->setObjectName(QStringLiteral("Grid"));
    m_sources->setColumnCount(1);
    m_sources->setHorizontalHeaderLabels({QStringLiteral("Источник синхронизации")});
    m_sources->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_sources->verticalHeader()->setDefaultSectionSize(24);
    m_sources->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sources->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sources->setMinimumHeight(150);
    auto* up = new QPushButton(QStringLiteral("Вверх"), sync);
    auto* down = new QPushButton(QStringLiteral("Вниз"), sync);
    auto* add = new QPushButton(QStringLiteral("Добавить"), sync);
    auto* remove = new QPushButton(QStringLiteral("Удалить"), sync);
    up->setObjectName(QStringLiteral("BtUp"));
    down->setObjectName(QStringLiteral("BtDown"));
    add->setObjectName(QStringLiteral("BtAdd"));
    remove->setObjectName(QStringLiteral("BtDelete"));
    connect(up, &QPushButton::clicked, this, &TfmAdjust::moveSourceUp);
    connect(down, &QPushButton::clicked, this, &TfmAdjust::moveSourceDown);
    connect(add, &QPushButton::clicked, this, &TfmAdjust::addSource);
    connect(remove, &QPushButton::clicked, this, &TfmAdjust::removeSource);
    m_syncMon = check(sync, QStringLiteral("Sync_mon"), QStringLiteral("Мониторинг"),
                      [](DeviceSettings& s) -> bool& { return s.syncMon; });
    auto* syncButtons = new QVBoxLayout;
    for (QPushButton* button : {up, down, add, remove})
        syncButtons->addWidget(button);
    syncButtons->addStretch();
    syncButtons->addWidget(m_syncMon);
    auto* syncLayout = new QHBoxLayout(sync);
    syncLayout->addWidget(m_sources, 1);
    syncLayout->addLayout(syncButtons);

    auto* ethernet = new QGroupBox(QStringLiteral("Дополнительный канал Ethernet"), page);
    m_subnet = new QLineEdit(ethernet);
    m_subnet->setObjectName(QStringLiteral("NSubNet"));
    m_subnet->setMaxLength(3);
    m_ethm = makeCombo(ethernet, QStringLiteral("cxComboBoxETHM"), DeviceSettings::ethmItems());
    m_ethd = makeCombo(ethernet, QStringLiteral("cxComboBoxETHD"), DeviceSettings::ethdItems());
    b.combos.emplace_back(m_ethm, [](DeviceSettings& s) -> int& { return s.ethm; });
    b.combos.emplace_back(m_ethd, [](DeviceSettings& s) -> int& { return s.ethd; });
    auto* ethGrid = new QGridLayout(ethernet);
    ethGrid->addWidget(wrapped(QStringLiteral("Номер подсети"), ethernet), 0, 0);
    ethGrid->addWidget(m_subnet, 0, 1);
    ethGrid->addWidget(wrapped(QStringLiteral("Режим работы трафика"), ethernet), 1, 0);
    ethGrid->addWidget(m_ethm, 1, 1);
    ethGrid->addWidget(wrapped(QStringLiteral("Направление канала Ethernet трафика"), ethernet), 2, 0);
    ethGrid->addWidget(m_ethd, 2, 1);
    // textEdited fires only on typing, so the setText in fillControls does not reach here.
    connect(m_subnet, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_props.settings.subnet = text;
        markChanged();
    });

    auto* dcc = new QGroupBox(QStringLiteral("Режим работы DCC каналов"), page);
    auto* dccGrid = new QGridLayout(dcc);
    // Names and object names follow the order of the four entries of s.dcc, so combo i is bound to
    // dcc[i].
    const QString dccNames[4] = {QStringLiteral("DCCR на запад"), QStringLiteral("DCCR на восток"),
                                 QStringLiteral("DCCM на запад"), QStringLiteral("DCCM на восток")};
    const QString dccObjects[4] = {QStringLiteral("cbDCCRW"), QStringLiteral("cbDCCRE"),
                                   QStringLiteral("cbDCCMW"), QStringLiteral("cbDCCME")};
    for (int i = 0; i < 4; ++i) {
        m_dcc[static_cast<size_t>(i)] = makeCombo(dcc, dccObjects[i], DeviceSettings::dccItems());
        b.combos.emplace_back(m_dcc[static_cast<size_t>(i)],
                              [i](DeviceSettings& s) -> int& { return s.dcc[static_cast<size_t>(i)]; });
        dccGrid->addWidget(new QLabel(dccNames[i], dcc), i, 0);
        dccGrid->addWidget(m_dcc[static_cast<size_t>(i)], i, 1);
    }

    auto* left = new QVBoxLayout;
    left->addWidget(identity);
    left->addWidget(naming);
    left->addWidget(optic);
    left->addWidget(alarm);
    left->addWidget(service);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(sync, 1);
    right->addWidget(ethernet);
    right->addWidget(dcc);
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    connect(m_serial, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_props.settings.serialNumber = text;
        markChanged();
    });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_props.settings.name = text;
        markChanged();
    });
    // Only the general page's boxes are in b.checks when this loop runs. buildMarkerPage, called
    // later, connects its boxes itself, so running this loop after it would connect them twice.
    // clicked fires only on user clicks, not on setChecked, so loading does not write back.
    for (auto& [box, field] : b.checks)
        connect(box, &QCheckBox::clicked, this, [this, box = box, field = field](bool on) {
            field(m_props.settings) = on;
            Q_UNUSED(box)
            markChanged();
        });
    for (auto& [combo, field] : b.combos)
        connect(combo, &QComboBox::currentIndexChanged, this, [this, field = field](int index) {
            if (m_loading || index < 0)
                return;
            field(m_props.settings) = index;
            markChanged();
        });
    return page;
}

// Builds the marker page: sent and expected markers for J0, J1 and VC-3, west and east, plus the
// VC-3 monitoring grid. Each check box is connected as it is made, because the general page's
// connect loop has already run.
QWidget* TfmAdjust::buildMarkerPage()
{
    Bindings& b = *m_bindings;
    auto* page = new QWidget(m_pages);
    const auto check = [&](QWidget* parent, const QString& name,
                           std::function<bool&(DeviceSettings&)> field) {
        auto* box = new QCheckBox(parent);
        box->setObjectName(name);
        b.checks.emplace_back(box, std::move(field));
        connect(box, &QCheckBox::clicked, this, [this, f = b.checks.back().second](bool on) {
            f(m_props.settings) = on;
            markChanged();
        });
        return box;
    };
    const auto marker = [&](QWidget* parent, const QString& name,
                            std::function<Marker&(DeviceSettings&)> field) {
        auto* edit = new MarkerEdit(parent);
        edit->setObjectName(name);
        b.markers.emplace_back(edit, field);
        // edit is captured so the handler reads the marker from the editor that fired.
        connect(edit, &MarkerEdit::edited, this, [this, edit, field] {
            if (m_loading)
                return;
            field(m_props.settings) = edit->marker();
            markChanged();
        });
        return edit;
    };
    // One group of markers (J0, J1 or VC-3), west and east.
    const auto group = [&](const QString& title, const QString& kind,
                           std::array<MarkerPair, 2> DeviceSettings::*pairs,
                           std::array<bool, 2> DeviceSettings::*checks,
                           std::array<bool, 2> DeviceSettings::*monitors, const QString& checkCaption) {
        // Column 1 is west and column 2 east. Side 0 ("W") and side 1 ("E") select the element at
        // in each pair array.
        auto* box = new QGroupBox(title, page);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(QStringLiteral("Запад"), box), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Восток"), box), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Маркер ") + kind, box), 1, 0);
        grid->addWidget(new QLabel(QStringLiteral("Ожидаемый маркер ") + kind, box), 2, 0);
        const char* side[2] = {"W", "E"};
        for (int i = 0; i < 2; ++i) {
            const auto at = static_cast<size_t>(i);
            const QString suffix = QString::fromLatin1(side[i]);
            grid->addWidget(marker(box, QStringLiteral("Marker%1ID%2").arg(kind, suffix),
                                   [pairs, at](DeviceSettings& s) -> Marker& { return (s.*pairs)[at].sent; }),
                            1, i + 1);
            grid->addWidget(
                marker(box, QStringLiteral("Marker%1ST%2").arg(kind, suffix),
                       [pairs, at](DeviceSettings& s) -> Marker& { return (s.*pairs)[at].expected; }),
                2, i + 1);
            // VC-3 passes null for checks and monitors, so it gets only the two marker rows,
            // without check or monitoring rows.
            if (checks) {
                grid->addWidget(check(box, QStringLiteral("cxCheck%1CL%2").arg(kind, suffix),
                                      [checks, at](DeviceSettings& s) -> bool& { return (s.*checks)[at]; }),
                                3, i + 1);
                grid->addWidget(
                    check(box, QStringLiteral("%1_mon_%2").arg(kind.toLower(), suffix.toLower()),
                          [monitors, at](DeviceSettings& s) -> bool& { return (s.*monitors)[at]; }),
                    4, i + 1);
            }
        }
        if (checks) {
            grid->addWidget(new QLabel(checkCaption, box), 3, 0);
            grid->addWidget(new QLabel(QStringLiteral("Мониторинг"), box), 4, 0);
        }
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        return box;
    };
    auto* j0 = group(QStringLiteral("Маркеры J0 оптических потоков"), QStringLiteral("J0"),
                     &DeviceSettings::j0, &DeviceSettings::j0Check, &DeviceSettings::j0Monitor,
                     QStringLiteral("Контроль приема маркера J0"));
    auto* j1 = group(QStringLiteral("Маркеры J1 оптических потоков"), QStringLiteral("J1"),
                     &DeviceSettings::j1, &DeviceSettings::j1Check, &DeviceSettings::j1Monitor,
                     QStringLiteral("Контроль приема маркера J1"));
    auto* vc3 = group(QStringLiteral("Маркеры VC-3 оптических потоков"), QStringLiteral("VC-3"),
                      &DeviceSettings::vc3, nullptr, nullptr, QString());

    auto* monitor = new QGroupBox(QStringLiteral("Мониторинг VC-3"), page);
    auto* monitorGrid = new QGridLayout(monitor);
    monitorGrid->addWidget(new QLabel(QStringLiteral("Запад"), monitor), 0, 1);
    monitorGrid->addWidget(new QLabel(QStringLiteral("Восток"), monitor), 0, 2);
    // Each row binds a caption and an object-name prefix to a west/east pair of flags. The object
    // names get _W or _E appended.
    const struct
    {
        const char* caption;
        const char* name;
        std::array<bool, 2> DeviceSettings::*field;
    } rows[] = {{"Контроль J1", "V3RD_MON", &DeviceSettings::v3rdMon},
                {"Контроль ошибок", "V3ER_MON", &DeviceSettings::v3erMon},
                {"Контроль типа нагрузки", "V3TR_MON", &DeviceSettings::v3trMon},
                {"Контроль BIP8", "V3B8_MON", &DeviceSettings::v3b8Mon}};
    int r = 1;
    for (const auto& row : rows) {
        // Captions are UTF-8 literals, hence fromUtf8. The names are Latin-1.
        monitorGrid->addWidget(new QLabel(QString::fromUtf8(row.caption), monitor), r, 0);
        for (int i = 0; i < 2; ++i) {
            const auto at = static_cast<size_t>(i);
            const auto field = row.field;
            monitorGrid->addWidget(
                check(monitor,
                      QStringLiteral("%1_%2").arg(QString::fromLatin1(row.name),
                                                  i == 0 ? QStringLiteral("W") : QStringLiteral("E")),
                      [field, at](DeviceSettings& s) -> bool& { return (s.*field)[at]; }),
                r, i + 1);
        }
        ++r;
    }
    auto* layout = new QGridLayout(page);
    // J0 and J1 across the page, so a 15-character marker stays readable on a small screen.
    layout->addWidget(j0, 0, 0, 1, 2);
    layout->addWidget(j1, 1, 0, 1, 2);
    layout->addWidget(vc3, 2, 0);
    layout->addWidget(monitor, 2, 1);
    layout->setRowStretch(3, 1);
    return page;
}

// Searches all descendants by object name and returns null when none matches.
MarkerEdit* TfmAdjust::marker(const QString& objectName) const
{
    return findChild<MarkerEdit*>(objectName);
}

QCheckBox* TfmAdjust::check(const QString& objectName) const
{
    return findChild<QCheckBox*>(objectName);
}

QComboBox* TfmAdjust::combo(const QString& objectName) const
{
    return findChild<QComboBox*>(objectName);
}

// Reads the properties from the database under a wait cursor. A database error is reported and
// load fails. An invalid record fails without a message. On success the editors are filled and the
// device state is published to the board.
bool TfmAdjust::load()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_props = DevicePropertiesStore(m_ctx.db()).load(m_props.id);
    } catch (const rc::db::DbError& e) {
        QApplication::restoreOverrideCursor();
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return false;
    }
    QApplication::restoreOverrideCursor();
    if (!m_props.isValid())
        return false;
    fillControls();
    publish();
    return true;
}

// Pushes m_props into every editor with m_loading set, so their signals neither write back nor
// mark the window changed. Plate pages are refreshed too. It ends with m_changed false, so after a
// fill the window counts as unchanged.
void TfmAdjust::fillControls()
{
    m_loading = true;
    const DeviceSettings& s = m_props.settings;
    m_serial->setText(s.serialNumber);
    m_name->setText(s.name);
    m_subnet->setText(s.subnet);
    Bindings& b = *m_bindings;
    for (auto& [box, field] : b.checks)
        box->setChecked(field(m_props.settings));
    for (auto& [edit, field] : b.markers)
        edit->setMarker(field(m_props.settings));
    for (auto& [combo, field] : b.combos)
        combo->setCurrentIndex(field(m_props.settings));
    m_koeffPer->setValue(s.koeffPer);
    m_koeffPr->setValue(s.koeffPr);
    (s.signalClosed ? m_closed : m_open)->setChecked(true);
    fillSources();
    for (PlatePage* page : m_plates)
        page->refresh();
    m_loading = false;
    m_changed = false;
    updateCaption();
    updateButtons();
}

// Rebuilds the sync source grid: one row per stored code, plus an empty pending row while one is
// being added. A row's existing combo is reused. Each combo gets an empty entry with code 0, then
// the codes choicesFor offers for that row, using -1 for the pending row. The previous m_loading
// is restored, because fillControls calls this while loading.
void TfmAdjust::fillSources()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    const SyncSources& sources = m_props.settings.sources;
    // Example: three stored sources and a pending add give four rows.
    const int rows = sources.size() + (m_pendingSourceRow >= 0 ? 1 : 0);
    const int current = m_sources->currentRow();
    m_sources->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        auto* combo = qobject_cast<QComboBox*>(m_sources->cellWidget(row, 0));
        if (!combo) {
            combo = new QComboBox(m_sources);
            combo->installEventFilter(new NoTyping(combo));
            m_sources->setCellWidget(row, 0, combo);
            // activated fires only on a user choice. The row is found by searching for the combo,
            // because rows shift on removal and moves.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                int at = -1;
                for (int r = 0; r < m_sources->rowCount(); ++r)
                    if (m_sources->cellWidget(r, 0) == combo)
                        at = r;
                if (at < 0)
                    return;
                SyncSources& list = m_props.settings.sources;
                const int code = combo->currentData().toInt();
                // A choice in the pending row appends its code. Choosing the empty entry there
                // just drops the pending row.
                if (at == m_pendingSourceRow) {
                    m_pendingSourceRow = -1;
                    if (code != 0)
                        list.append(code);
                } else {
                    list.set(at, code); // an empty text deletes the entry
                }
                m_sources->setCurrentCell(qMin(at, m_sources->rowCount() - 1), 0);
                // The refill is queued because it rebuilds the combos, including the one whose
                // signal is being handled. It must run after this handler returns.
                QMetaObject::invokeMethod(
                    this, [this] { fillSources(); }, Qt::QueuedConnection);
                markChanged();
            });
        }
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItem(QString(), 0);
        for (int code : sources.choicesFor(row < sources.size() ? row : -1))
            combo->addItem(SyncSources::text(code), code);
        const int code = row < sources.size() ? sources.codes().at(row) : 0;
        // A code that is not among the choices falls back to the empty entry at index 0.
        combo->setCurrentIndex(qMax(0, combo->findData(code)));
    }
    if (current >= 0 && current < rows)
        m_sources->setCurrentCell(current, 0);
    m_loading = wasLoading;
}

// Allows at most one pending row at a time, and only while the list can take another source. The
// new code is stored only once it is chosen in its combo.
void TfmAdjust::addSource()
{
    if (m_pendingSourceRow >= 0 || !m_props.settings.sources.canAppend())
        return;
    m_pendingSourceRow = m_props.settings.sources.size();
    fillSources();
    m_sources->setCurrentCell(m_pendingSourceRow, 0);
    if (QWidget* cell = m_sources->cellWidget(m_pendingSourceRow, 0))
        cell->setFocus();
}

// Removing the pending row just drops it. A stored row is removed from the list. Any other row is
// ignored without marking a change.
void TfmAdjust::removeSource()
{
    const int row = m_sources->currentRow();
    if (row < 0)
        return;
    if (row == m_pendingSourceRow)
        m_pendingSourceRow = -1;
    else if (row < m_props.settings.sources.size())
        m_props.settings.sources.remove(row);
    else
        return;
    fillSources();
    markChanged();
}

void TfmAdjust::moveSourceUp()
{
    const int row = m_sources->currentRow();
    // The pending row cannot move. When moveUp reports false, nothing is refilled or marked.
    if (row == m_pendingSourceRow || !m_props.settings.sources.moveUp(row))
        return;
    fillSources();
    // The selection follows the moved source.
    m_sources->setCurrentCell(row - 1, 0);
    markChanged();
}

void TfmAdjust::moveSourceDown()
{
    const int row = m_sources->currentRow();
    if (row == m_pendingSourceRow || !m_props.settings.sources.moveDown(row))
        return;
    fillSources();
    m_sources->setCurrentCell(row + 1, 0);
    markChanged();
}

// Ignores signals while loading or reading, because a read fills the editors itself.
void TfmAdjust::markChanged()
{
    if (m_loading || m_reading)
        return;
    m_changed = true;
    updateButtons();
}

// Save needs edits and no running job. Read and Write need the exchange and no running job. Break
// is enabled only while a job runs.
void TfmAdjust::updateButtons()
{
    const bool running = m_reading || m_writing;
    m_btSave->setEnabled(m_changed && !running);
    m_btRead->setEnabled(m_exchange && !running);
    m_btWrite->setEnabled(m_exchange && !running);
    m_btBreak->setEnabled(running);
}

void TfmAdjust::updateCaption()
{
    setWindowTitle(caption(m_props.ringName, m_props.storedName));
}

void TfmAdjust::setExchangeAvailable(bool available)
{
    m_exchange = available;
    updateButtons();
}

// Clears every pending flag and removes the board entry, so a later close neither asks to save nor
// starts a job.
void TfmAdjust::discardForDeletion()
{
    m_changed = false;
    m_reading = false;
    m_writing = false;
    m_inTemporaryStorage = false;
    m_closeAfterExchange = false;
    m_exchange = false;
    // A job the engine runs for the window is dropped when its request goes.
    if (m_published && m_ctx.board) {
        m_ctx.board->remove<rc::link::DevicePropertiesState>(m_props.id);
        m_published = false;
    }
    updateButtons();
}

// An empty text also clears the colour style.
void TfmAdjust::setStatus(const QString& text, const QColor& color)
{
    m_status->setText(text);
    m_status->setStyleSheet(
        text.isEmpty() ? QString() : QStringLiteral("color: %1; font-weight: bold;").arg(color.name()));
}

// Returns true, after telling the user to close it, when a matrix window of this ring is open.
// Saving, reading and writing are refused then.
bool TfmAdjust::matrixOpen()
{
    if (!m_ctx.children || !m_ctx.children->MatrixForm(m_props.ring))
        return false;
    m_ctx.messages->show(QStringLiteral("Закройте пожалуйста матрицу!"), QStringLiteral("Совет"),
                         MessageIcon::Information);
    return true;
}

// Returns whether closing may proceed. Cancel aborts. No returns closing, so a closing window may
// go without saving, while a button save leaves the edits pending. Yes checks the data, refuses
// while the matrix is open, saves with journal entries and refills the editors. Example: No while
// closing returns true and the close is accepted.
bool TfmAdjust::save(bool closing)
{
    // Nothing to save counts as success, so closing proceeds.
    if (!m_changed)
        return true;
    const Answer answer =
        m_ctx.messages->ask(QStringLiteral("Сохранить изменение настроек?"), QStringLiteral("Сохранение"),
                            MessageIcon::Question, Buttons::YesNoCancel);
    if (answer == Answer::Cancel)
        return false;
    if (answer != Answer::Yes)
        return closing;
    DevicePropertiesStore store(m_ctx.db());
    try {
        if (const QString refusal = store.check(m_props); !refusal.isEmpty()) {
            m_ctx.messages->show(refusal, plainCaption(), MessageIcon::None);
            return false;
        }
        if (matrixOpen())
            return false;
        // The save runs without returning to the event loop: no click can reach the window meanwhile.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const int device = m_props.id;
        const int ring = m_props.ring;
        // Journal entries are written through the context, with this device and ring captured by
        // value.
        const QString refusal = store.save(m_props, [this, device, ring](int option, const QString& text) {
            return m_ctx.journal->write(option, text, device, ring);
        });
        QApplication::restoreOverrideCursor();
        if (!refusal.isEmpty()) {
            m_ctx.messages->show(refusal, plainCaption(), MessageIcon::None);
            return false;
        }
    } catch (const rc::db::DbError& e) {
        // The cursor is restored only if it is set, because check() may throw before
        // setOverrideCursor runs.
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return false;
    }
    afterSave();
    return true;
}

// fillControls reloads the editors from m_props and clears m_changed again. The owner and the
// saved() listeners are then told the new name and serial number.
void TfmAdjust::afterSave()
{
    m_changed = false;
    fillControls();
    m_owner.halfSetSaved(*this);
    emit saved(m_props.id, m_props.settings.name, m_props.settings.serialNumber);
}

// Puts this device state on the board. Fields of an entry already there are kept, and the identity
// is overwritten from the stored values. The ring's IP is taken from the namering table; a
// database error leaves the IP as found.
void TfmAdjust::publish()
{
    if (!m_ctx.board || !m_props.isValid())
        return;
    rc::link::DevicePropertiesState state;
    if (const std::optional<rc::link::DevicePropertiesState> known =
            m_ctx.board->find<rc::link::DevicePropertiesState>(m_props.id))
        state = *known;
    state.device.id = m_props.id;
    state.device.serialnumber = m_props.storedSerial;
    state.device.name = m_props.storedName;
    state.device.loop = m_props.ring;
    try {
        QSqlQuery q = rc::db::execOrThrow(m_ctx.db(), QStringLiteral("select ip from namering where kod=?"),
                                          {m_props.ring});
        if (q.next())
            state.device.IP = q.value(0).toString();
    } catch (const rc::db::DbError&) {
    }
    m_ctx.board->publish(state);
    m_published = true;
}

// Created once on demand, parented to the window, then reused for each write.
TfmInformationNastr* TfmAdjust::writeQuestion()
{
    if (!m_writeQuestion)
        m_writeQuestion = new TfmInformationNastr(this);
    return m_writeQuestion;
}

// Refuses while a job runs, without exchange or board, or while the matrix is open. After
// confirmation it publishes, sets readTag and signals the engine, then waits for records in
// takeRecord.
void TfmAdjust::requestRead()
{
    if (!m_exchange || m_reading || m_writing || !m_ctx.board || matrixOpen())
        return;
    if (!m_ctx.messages->confirm(QStringLiteral("Прочитать настройки из оборудования?"),
                                 QStringLiteral("Внимание")))
        return;
    publish();
    m_ctx.board->modify<rc::link::DevicePropertiesState>(
        m_props.id, [](rc::link::DevicePropertiesState& s) { s.readTag = 1; });
    m_ctx.board->raiseNewJob();
    m_reading = true;
    setStatus(QStringLiteral("Подождите, пожалуйста"), Qt::darkGreen);
    updateButtons();
}

void TfmAdjust::requestWrite()
{
    if (!m_exchange || m_reading || m_writing || !m_ctx.board || matrixOpen())
        return;
    const std::optional<TfmInformationNastr::Choice> choice = writeQuestion()->ask();
    if (!choice)
        return;
    // The script is made here from the window's own values (saved or not), every value checked first.
    rc::link::write::PropertiesChoice what;
    what.settings = choice->settings;
    what.switching = choice->switching;
    const DeviceProperties values = m_props;
    // The loop-back lookup works on a copy of the values, so it stays the same even if the window
    // changes later. Only E1 plates answer; other slots and kinds, and tracts with no matching
    // port, give nullopt.
    what.loopBack = [values](int slot, int tract) -> std::optional<bool> {
        if (slot < 1 || slot > 3)
            return std::nullopt;
        const PlateSlot& plate = values.slot(slot);
        if (!PlateKinds::isE1(plate.kind()))
            return std::nullopt;
        for (const PortSettings& port : plate.ports())
            if (port.port == tract)
                return port.zavorot;
        return std::nullopt;
    };
    rc::link::write::BuiltScript built;
    try {
        built = rc::link::write::propertiesWriteScript(m_ctx.db(), values, what);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return;
    }
    // A problem found while building the script stops the write before anything reaches the board.
    if (!built.ok()) {
        m_ctx.messages->error(built.problem->message(), QStringLiteral("Ошибка"));
        return;
    }
    publish();
    // Whether the window holds unsaved edits is sent with the write request.
    const bool unsaved = m_changed;
    m_ctx.board->modify<rc::link::DevicePropertiesState>(m_props.id, [&](rc::link::DevicePropertiesState& s) {
        s.writeTag = 1;
        s.writeSettings = choice->settings;
        s.writeSwitching = choice->switching;
        s.unsavedChanges = unsaved;
        s.payload = built.script;
    });
    m_ctx.board->raiseNewJob();
    m_writing = true;
    setStatus(QStringLiteral("Подождите, пожалуйста"), Qt::darkGreen);
    updateButtons();
}

// A read is cancelled here at once: readTag goes to 0, the window shows "Прервано" and Save is
// enabled. A write is only asked to stop through writeTag 3, and the buttons return once the
// engine reports the end.
void TfmAdjust::requestBreak()
{
    if (!m_reading && !m_writing)
        return;
    if (!m_ctx.messages->confirm(QStringLiteral("Прервать запись настроек кольца в оборудование?"),
                                 QStringLiteral("Внимание")))
        return;
    setStatus(QStringLiteral("Подождите, пожалуйста"), Qt::darkGreen);
    if (m_reading) {
        if (m_ctx.board)
            m_ctx.board->modify<rc::link::DevicePropertiesState>(
                m_props.id, [](rc::link::DevicePropertiesState& s) { s.readTag = 0; });
        m_reading = false;
        setStatus(QStringLiteral("Прервано"), Qt::red);
        m_btSave->setEnabled(true);
        // Marked changed so that the values read so far can be saved.
        m_changed = true;
    } else if (m_ctx.board) {
        // The engine cancels the transaction ("rlbk") once sending has begun.
        m_ctx.board->modify<rc::link::DevicePropertiesState>(
            m_props.id, [](rc::link::DevicePropertiesState& s) { s.writeTag = 3; });
        m_ctx.board->raiseNewJob();
    }
    updateButtons();
}

// Handles engine records for this window's device only: status text, the temporary storage flag,
// read values, messages and the end of a job.
void TfmAdjust::takeRecord(const rc::link::WindowRecord& record)
{
    if (record.window != rc::link::WindowKind::DeviceProperties || record.device != m_props.id)
        return;
    const QVariantMap& v = record.values;
    if (record.what == QLatin1String("status")) {
        setStatus(v.value(QStringLiteral("text")).toString(),
                  QColor(v.value(QStringLiteral("color"), QStringLiteral("black")).toString()));
    } else if (record.what == QLatin1String("temporaryStorage")) {
        m_inTemporaryStorage = v.value(QStringLiteral("written")).toBool();
    } else if (record.what == rc::link::write::records::ReadValues) {
        // What the half-set holds goes into the editors; a difference from what is stored asks for a write.
        const QStringList differences =
            rc::link::write::applyReadValues(v.value(QStringLiteral("values")).toMap(), m_props);
        const bool wasChanged = m_changed;
        fillControls();
        // Read values that differ from storage mark the window changed even if it was not.
        m_changed = wasChanged || !differences.isEmpty();
        updateButtons();
        if (!differences.isEmpty())
            m_ctx.messages->show(QStringLiteral("Необходимо перезаписать в устройство"),
                                 QStringLiteral("Внимание"), MessageIcon::Information);
    } else if (record.what == rc::link::write::records::ReadRefused ||
               record.what == rc::link::write::records::Message) {
        m_ctx.messages->show(v.value(QStringLiteral("text")).toString(),
                             v.value(QStringLiteral("caption"), QStringLiteral("Внимание")).toString(),
                             record.what == rc::link::write::records::Message ? MessageIcon::Error
                                                                              : MessageIcon::Warning);
    } else if (record.what == rc::link::write::records::Finished) {
        m_reading = false;
        m_writing = false;
        updateButtons();
        // Closes only when the record asks for it and closeEvent requested a close. std::exchange
        // clears the flag, so it applies once.
        if (v.value(QStringLiteral("close")).toBool() && std::exchange(m_closeAfterExchange, false)) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
                sub->close();
            else
                close();
        }
    } else if (record.what == QLatin1String("jobEnd") || record.what == QLatin1String("break")) {
        // The job ended, or the engine broke it off or refused it: the buttons come back.
        if (record.what == QLatin1String("break"))
            setStatus(v.value(QStringLiteral("status")).toString(), Qt::red);
        m_reading = false;
        m_writing = false;
        updateButtons();
    }
}

// Escape goes through the Close button, taking the same path as a click.
void TfmAdjust::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        m_btClose->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Unless the program is ending: with settings in temporary storage, it asks whether to keep them,
// sets writeTag to 2 to keep or 3 otherwise, and stays open until a Finished record closes it. A
// running job is asked to break and the close is refused. Then unsaved edits are offered for
// saving; Cancel or a failed save keeps the window open, except at program exit.
void TfmAdjust::closeEvent(QCloseEvent* event)
{
    const bool programEnding = m_ctx.frame && m_ctx.frame->exiting();
    if (!programEnding) {
        if (m_inTemporaryStorage && !m_writing && m_ctx.board) {
            // Settings written into the equipment's temporary storage: keep them or discard them.
            const bool keep = m_ctx.messages->confirm(
                QStringLiteral("Хотите прописать из временного хранилища в постоянную память?"),
                QStringLiteral("Сохранение"));
            m_ctx.board->modify<rc::link::DevicePropertiesState>(
                m_props.id, [keep](rc::link::DevicePropertiesState& s) { s.writeTag = keep ? 2 : 3; });
            // Set so that the Finished record closes the window.
            m_closeAfterExchange = true;
            m_ctx.board->raiseNewJob();
            m_inTemporaryStorage = false;
            m_writing = true;
            setStatus(QStringLiteral("Подождите,пожалуйста"), Qt::darkGreen);
            updateButtons();
            event->ignore();
            return;
        }
        if (m_reading || m_writing) {
            requestBreak();
            event->ignore();
            return;
        }
    }
    if (m_changed && !save(true) && !programEnding) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace rc::config
