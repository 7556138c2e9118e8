/*
 * Builds and runs the loader's main window, TForm1: a row of identity fields, four tabs (firmware
 * upload, network settings, help, about) and a status log. The window holds no board state of its
 * own. Engine signals call the show* methods, which read the current state back from LoaderEngine,
 * and buttons forward to engine calls. QSettings keeps the active tab and the chosen files between
 * runs. The engine is started only after the window is first shown, and it is shut down when the
 * window closes.
 */
#include "loader/gui/LoaderWindow.h"

#include "loader/LoaderEngine.h"
#include "loader/LoaderSettings.h"
#include "loader/LogBuffer.h"
#include "loader/NetworkFields.h"
#include "loader/Texts.h"
#include "loader/gui/Appearance.h"
#include "loader/gui/Dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace loader {

namespace {

// A read-only field that selects all of its text on a double click.
class IdentityField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    // Replaces the default double-click word selection, so the whole value can be copied at once.
    void mouseDoubleClickEvent(QMouseEvent*) override { selectAll(); }
};

// Shown read-only on the help tab; it quotes connection-kind and log texts from Texts.h word for
// word.
const QString kHelpText = QStringLiteral(
    "Плата в режиме загрузчика доступна по инженерным сетевым параметрам:\n"
    "    IP адрес 192.168.154.1, маска подсети 255.255.255.0, шлюз 192.168.154.124.\n\n"
    "Для первого подключения измените сетевые настройки компьютера так, чтобы он находился в той же "
    "подсети (например, IP адрес 192.168.154.124, маска 255.255.255.0). При успешном подключении в "
    "статусной информации появится сообщение \"Связь с платой установлена\", а подключение будет "
    "показано как \"первичное\".\n\n"
    "После этого на вкладке \"Изменение сетевых настроек\" можно задать рабочие сетевые параметры платы "
    "для локальной сети. Все последующие подключения выполняются по рабочим параметрам, подключение "
    "показывается как \"рабочее\".\n\n"
    "Если подключиться по рабочим параметрам не удаётся, подключитесь по инженерным параметрам и "
    "измените рабочие параметры заново.");

// The grids start with no rows, and nothing in them can be edited or selected; showGrids fills
// them.
QTableWidget* makeGrid(const QStringList& headers, QWidget* parent)
{
    auto* grid = new QTableWidget(0, int(headers.size()), parent);
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->verticalHeader()->setVisible(false);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(false);
    return grid;
}

// The table takes ownership of the item once it is placed with setItem.
QTableWidgetItem* cell(const QString& text)
{
    return new QTableWidgetItem(text);
}

// A tab page that scrolls when the window is smaller than the page would like.
QScrollArea* scrolled(QWidget* page)
{
    // The area has no parent until addTab takes it into the tab widget.
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

// The size the window asks for before fitToScreen shrinks it to the screen.
constexpr QSize kPreferredSize(960, 820);

} // namespace

TForm1::TForm1(LoaderEngine& engine, MessageService& messages, QSettings& settings, QWidget* parent)
    : QMainWindow(parent)
    , engine_(engine)
    , messages_(messages)
    , settings_(settings)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Загрузчик ОАО ВЛН версия 1.2"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(buildIdentity());
    tabs_ = new QTabWidget(central);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->addTab(scrolled(buildFirmwareTab()), QStringLiteral("Загрузка рабочих прошивок на плату"));
    tabs_->addTab(scrolled(buildNetworkTab()), QStringLiteral("Изменение сетевых настроек"));
    tabs_->addTab(buildHelpTab(), QStringLiteral("Справка"));
    tabs_->addTab(buildAboutTab(), QStringLiteral("О программе"));
    // The saved index is clamped to the tabs that exist. For example, a stored 7 with four tabs
    // opens tab 3, and a negative value opens tab 0.
    tabs_->setCurrentIndex(qBound(0, readActiveTab(settings_), tabs_->count() - 1));
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { writeActiveTab(settings_, index); });
    // The tabs get four parts of the spare height and the log one part.
    layout->addWidget(tabs_, 4);
    layout->addWidget(buildLog(), 1);
    setCentralWidget(central);
    // Without a screen, the window keeps the preferred size and the window system's placement.
    if (const QScreen* shown = screen())
        fitToScreen(shown->availableGeometry());
    else
        resize(kPreferredSize);

    // These connections follow the build calls above because several of them target widgets those
    // calls create, such as stop_.
    connect(&engine_, &LoaderEngine::logged, this, &TForm1::log);
    connect(&engine_, &LoaderEngine::identityChanged, this, &TForm1::showIdentity);
    connect(&engine_, &LoaderEngine::connectionChanged, this, &TForm1::showConnection);
    connect(&engine_, &LoaderEngine::firmwareTableChanged, this, &TForm1::showGrids);
    connect(&engine_, &LoaderEngine::progressChanged, this, &TForm1::showProgress);
    connect(&engine_, &LoaderEngine::commandsEnabledChanged, this, &TForm1::enableCommands);
    connect(&engine_, &LoaderEngine::stopEnabledChanged, stop_, &QPushButton::setEnabled);
    connect(&engine_, &LoaderEngine::networkParametersRead, this, [this](const NetworkParameters& p) {
        // The fields go into the twelve editor boxes in order: four for the address, four for the
        // mask, four for the gateway.
        const QStringList fields = networkFields(p);
        for (size_t i = 0; i < editor_.size(); ++i)
            editor_[i]->setText(fields[qsizetype(i)]);
    });

    // The checkbox starts checked and toggled fires only on later changes, so the engine is told
    // the starting value here.
    engine_.setAskOnReplace(askOnReplace_->isChecked());
    // The show* calls and the enable calls bring the widgets up to the engine's current state; the
    // signals connected above report only later changes.
    showIdentity();
    showConnection();
    showGrids();
    showProgress();
    showQueue();
    enableCommands(engine_.commandsEnabled());
    stop_->setEnabled(engine_.stopEnabled());
}

TForm1::~TForm1() = default;

QWidget* TForm1::buildIdentity()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    // Each field has its caption in row 0 and its read-only box in row 1 of the given column.
    const auto field = [&](const QString& name, const QString& caption, int column) {
        auto* edit = new IdentityField(box);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        grid->addWidget(new QLabel(caption, box), 0, column);
        grid->addWidget(edit, 1, column);
        return edit;
    };
    address_ = field(QStringLiteral("identityAddress"), QStringLiteral("IP адрес платы"), 0);
    serial_ = field(QStringLiteral("identitySerial"), QStringLiteral("Заводской номер"), 1);
    version_ = field(QStringLiteral("identityVersion"), QStringLiteral("Версия/Модификация"), 2);
    purpose_ = field(QStringLiteral("identityPurpose"), QStringLiteral("Назначение платы"), 3);
    exitLoader_ = new QPushButton(QStringLiteral("Выход из режима загрузчика"), box);
    exitLoader_->setObjectName(QStringLiteral("exitLoaderButton"));
    connect(exitLoader_, &QPushButton::clicked, &engine_, &LoaderEngine::leaveLoaderMode);
    // The exit button sits in column 4 beside the four identity fields.
    grid->addWidget(exitLoader_, 1, 4);
    return box;
}

QWidget* TForm1::buildFirmwareTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    auto* queueRow = new QHBoxLayout;
    choose_ = new QPushButton(QStringLiteral("Выбрать..."), page);
    choose_->setObjectName(QStringLiteral("chooseButton"));
    queue_ = new QLabel(page);
    queue_->setObjectName(QStringLiteral("queueLabel"));
    connect(choose_, &QPushButton::clicked, this, &TForm1::chooseFiles);
    queueRow->addWidget(choose_);
    queueRow->addWidget(queue_, 1);
    layout->addLayout(queueRow);

    auto* actions = new QHBoxLayout;
    upload_ = new QPushButton(QStringLiteral("Загрузить"), page);
    upload_->setObjectName(QStringLiteral("uploadButton"));
    stop_ = new QPushButton(QStringLiteral("Остановить загрузку"), page);
    stop_->setObjectName(QStringLiteral("stopButton"));
    askOnReplace_ = new QCheckBox(QStringLiteral("Спрашивать при перезаписи"), page);
    askOnReplace_->setObjectName(QStringLiteral("askOnReplaceCheck"));
    askOnReplace_->setChecked(true);
    // The list is read when the button is clicked, so the latest choice is the one sent to the
    // engine.
    connect(upload_, &QPushButton::clicked, this, [this] { engine_.startUpload(chosen_); });
    connect(stop_, &QPushButton::clicked, &engine_, &LoaderEngine::stopUpload);
    connect(askOnReplace_, &QCheckBox::toggled, &engine_, &LoaderEngine::setAskOnReplace);
    actions->addWidget(upload_);
    actions->addWidget(stop_);
    actions->addWidget(askOnReplace_);
    actions->addStretch();
    layout->addLayout(actions);

    auto* stored = new QGroupBox(QStringLiteral("Прошивки, хранящиеся на плате"), page);
    firmware_ = makeGrid({QStringLiteral("Тип"), QStringLiteral("Описание"), QStringLiteral("Версия"),
                          QStringLiteral("Файл"), QStringLiteral("Дата"), QStringLiteral("Целостность"),
                          QStringLiteral("Удаление")},
                         stored);
    firmware_->setObjectName(QStringLiteral("firmwareGrid"));
    firmware_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    (new QVBoxLayout(stored))->addWidget(firmware_);
    layout->addWidget(stored, 3);

    auto* installed = new QGroupBox(QStringLiteral("Платы расширения, установленные на плате"), page);
    boards_ = makeGrid({QStringLiteral("Тип"), QStringLiteral("Описание"), QStringLiteral("Модификация")},
                       installed);
    boards_->setObjectName(QStringLiteral("boardsGrid"));
    boards_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Always three slots: room for all of them, the rest goes to the stored firmware.
    boards_->setFixedHeight(boards_->horizontalHeader()->sizeHint().height() +
                            3 * boards_->verticalHeader()->defaultSectionSize() + 2 * boards_->frameWidth());
    boards_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    (new QVBoxLayout(installed))->addWidget(boards_);
    layout->addWidget(installed);

    fileProgress_ = new QProgressBar(page);
    fileProgress_->setObjectName(QStringLiteral("fileProgress"));
    totalProgress_ = new QProgressBar(page);
    totalProgress_->setObjectName(QStringLiteral("totalProgress"));
    layout->addWidget(fileProgress_);
    layout->addWidget(totalProgress_);
    return page;
}

QWidget* TForm1::buildNetworkTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    const QStringList rows{QStringLiteral("IP адрес:"), QStringLiteral("Маска подсети:"),
                           QStringLiteral("Шлюз:")};

    auto* currentBox = new QGroupBox(page);
    auto* currentGrid = new QGridLayout(currentBox);
    currentGrid->addWidget(new QLabel(QStringLiteral("Подключение:"), currentBox), 0, 0);
    connection_ = new QLabel(currentBox);
    connection_->setObjectName(QStringLiteral("connectionLabel"));
    currentGrid->addWidget(connection_, 0, 1, 1, 4);
    // Twelve read-only octets laid out by i / 4 (address, mask, gateway) and i % 4. Row 0 holds
    // the connection kind, so rows start at 1. For example, i = 6 lands in row 2, the mask, column
    // 3.
    for (int i = 0; i < 12; ++i) {
        auto* octet = new QLineEdit(currentBox);
        octet->setObjectName(QStringLiteral("connectionOctet%1").arg(i));
        octet->setReadOnly(true);
        octet->setMaximumWidth(60);
        current_[size_t(i)] = octet;
        if (i % 4 == 0)
            currentGrid->addWidget(new QLabel(rows[i / 4], currentBox), 1 + i / 4, 0);
        currentGrid->addWidget(octet, 1 + i / 4, 1 + i % 4);
    }
    currentGrid->setColumnStretch(5, 1);
    layout->addWidget(currentBox);

    auto* editorBox = new QGroupBox(QStringLiteral("Рабочие сетевые параметры"), page);
    auto* editorGrid = new QGridLayout(editorBox);
    // Same layout without the connection row. textEdited fires only for typing, not for setText,
    // so the rewrites in octetEdited do not call it again.
    for (int i = 0; i < 12; ++i) {
        auto* octet = new QLineEdit(editorBox);
        octet->setObjectName(QStringLiteral("editorOctet%1").arg(i));
        octet->setMaximumWidth(60);
        editor_[size_t(i)] = octet;
        if (i % 4 == 0)
            editorGrid->addWidget(new QLabel(rows[i / 4], editorBox), i / 4, 0);
        editorGrid->addWidget(octet, i / 4, 1 + i % 4);
        connect(octet, &QLineEdit::textEdited, this, [this, i] { octetEdited(i); });
    }
    auto* buttons = new QHBoxLayout;
    read_ = new QPushButton(QStringLiteral("Прочитать"), editorBox);
    read_->setObjectName(QStringLiteral("readButton"));
    write_ = new QPushButton(QStringLiteral("Записать"), editorBox);
    write_->setObjectName(QStringLiteral("writeButton"));
    clear_ = new QPushButton(QStringLiteral("Очистить"), editorBox);
    clear_->setObjectName(QStringLiteral("clearButton"));
    restart_ = new QPushButton(QStringLiteral("Рестарт"), editorBox);
    restart_->setObjectName(QStringLiteral("restartButton"));
    for (QPushButton* b : {read_, write_, clear_, restart_})
        buttons->addWidget(b);
    buttons->addStretch();
    // The button row spans all six grid columns under the three octet rows.
    editorGrid->addLayout(buttons, 3, 0, 1, 6);
    editorGrid->setColumnStretch(5, 1);
    connect(read_, &QPushButton::clicked, &engine_, &LoaderEngine::readNetworkParameters);
    // The twelve raw texts go to the engine in grid order, with no checking in the window.
    connect(write_, &QPushButton::clicked, this, [this] {
        QStringList fields;
        for (QLineEdit* e : editor_)
            fields.append(e->text());
        engine_.writeNetworkParameters(fields);
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        for (QLineEdit* e : editor_)
            e->clear();
    });
    connect(restart_, &QPushButton::clicked, &engine_, &LoaderEngine::restartBoard);
    layout->addWidget(editorBox);
    layout->addStretch();
    return page;
}

QWidget* TForm1::buildHelpTab()
{
    auto* help = new QPlainTextEdit(kHelpText, this);
    help->setObjectName(QStringLiteral("helpText"));
    help->setReadOnly(true);
    return help;
}

QWidget* TForm1::buildAboutTab()
{
    auto* about = new QLabel(QStringLiteral("<h2>Загрузчик ОАО ВЛН</h2>"
                                            "<p>версия 1.2</p>"
                                            "<p>Загрузка рабочих прошивок и изменение сетевых настроек плат "
                                            "в режиме загрузчика.</p>"),
                             this);
    about->setObjectName(QStringLiteral("aboutText"));
    about->setAlignment(Qt::AlignCenter);
    return about;
}

QWidget* TForm1::buildLog()
{
    auto* box = new QGroupBox(QStringLiteral("Статусная информация"), this);
    auto* layout = new QVBoxLayout(box);
    log_ = new QPlainTextEdit(box);
    log_->setObjectName(QStringLiteral("logView"));
    log_->setReadOnly(true);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setMinimumHeight(110);
    auto* clear = new QPushButton(QStringLiteral("Очистить лог"), box);
    clear->setObjectName(QStringLiteral("clearLogButton"));
    connect(clear, &QPushButton::clicked, log_, &QPlainTextEdit::clear);
    layout->addWidget(log_);
    layout->addWidget(clear, 0, Qt::AlignLeft);
    return box;
}

// A mode that starts a line adds a new paragraph, unless the log is empty, where a paragraph would
// leave a blank first line. Other modes append to the end of the last line. The view then scrolls
// to the bottom either way.
void TForm1::log(const QString& text, int mode)
{
    if (logStartsLine(mode) && !log_->document()->isEmpty()) {
        log_->appendPlainText(text);
    } else {
        QTextCursor cursor(log_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

// An empty log gives an empty list, not one empty string.
QStringList TForm1::logLines() const
{
    if (log_->document()->isEmpty())
        return {};
    return log_->toPlainText().split(QLatin1Char('\n'));
}

// The zero-delay timer runs startLink after the show has been handled. The flag keeps later shows
// from starting the link again.
void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!linkStarted_)
        QTimer::singleShot(0, this, &TForm1::startLink);
}

void TForm1::startLink()
{
    // Guards against a second queued call that arrives before the flag is seen.
    if (linkStarted_)
        return;
    linkStarted_ = true;
    bool haveAddress = false;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        haveAddress = haveAddress || a.protocol() == QAbstractSocket::IPv4Protocol;
    // With no IPv4 address on any interface, the engine is never started; the window reports this
    // and closes itself after five seconds.
    if (!haveAddress) {
        log(text::kNoLocalAddress, LogLine);
        QTimer::singleShot(5000, this, &QWidget::close);
        return;
    }
    engine_.start();
}

// Example: with an available area of 1280 by 720, fittedSize bounds 960 by 820 to 1264 by 672,
// giving 960 by 672. The frame with its border is 976 by 720, so it is placed 152 pixels in from
// the left and at the top.
void TForm1::fitToScreen(const QRect& available)
{
    const QSize size = fittedSize(kPreferredSize, available);
    resize(size);
    move(centredFramePosition(size, available));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The engine is shut down before the settings are written and before the base class handles
    // the close.
    engine_.shutdown();
    writeChosenFiles(settings_, chosen_);
    writeActiveTab(settings_, tabs_->currentIndex());
    QMainWindow::closeEvent(event);
}

void TForm1::setChosenFiles(const QStringList& files)
{
    chosen_ = files;
    showQueue();
}

void TForm1::showQueue()
{
    QFont font = queue_->font();
    // Bold marks a group of files.
    font.setBold(chosen_.size() > 1);
    queue_->setFont(font);
    // No files show a placeholder, one file shows its path, and several show a group label.
    if (chosen_.isEmpty())
        queue_->setText(QStringLiteral("[Не выбрано]"));
    else if (chosen_.size() == 1)
        queue_->setText(chosen_.first());
    else
        queue_->setText(QStringLiteral("[Группа файлов]"));
}

void TForm1::chooseFiles()
{
    FileListDialog dialog(chosen_, messages_, this);
    // A cancelled dialog leaves the previous choice untouched.
    if (dialog.exec() == QDialog::Accepted)
        setChosenFiles(dialog.files());
}

void TForm1::showIdentity()
{
    const BoardIdentity id = engine_.identity();
    address_->setText(id.address);
    serial_->setText(id.serial);
    version_->setText(id.version);
    purpose_->setText(id.purpose);
}

void TForm1::showConnection()
{
    const ConnectionView c = engine_.connection();
    connection_->setText(c.kind);
    for (size_t i = 0; i < current_.size(); ++i)
        current_[i]->setText(c.octets[i]);
}

void TForm1::showGrids()
{
    const QList<FirmwareRow> rows = engine_.firmwareRows();
    const QList<ExtensionRow> boards = engine_.extensionRows();
    // Nothing is rebuilt when both lists equal the cached copies. The row count check also forces
    // a rebuild if the grid no longer matches the cache.
    if (rows == shownFirmware_ && boards == shownBoards_ && firmware_->rowCount() == rows.size())
        return;
    shownFirmware_ = rows;
    shownBoards_ = boards;
    // Setting zero rows first drops every old item and delete button, so no button keeps a stale
    // row index.
    firmware_->setRowCount(0);
    firmware_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const FirmwareRow& row = rows[r];
        firmware_->setItem(r, 0, cell(row.type));
        firmware_->setItem(r, 1, cell(row.description));
        firmware_->setItem(r, 2, cell(row.version));
        firmware_->setItem(r, 3, cell(row.file));
        firmware_->setItem(r, 4, cell(row.date));
        firmware_->setItem(r, 5, cell(row.integrity));
        auto* remove = new QPushButton(text::kDeleteButton, firmware_);
        remove->setObjectName(QStringLiteral("deleteButton%1").arg(r + 1));
        // New buttons take the last enable state, so a rebuild while commands are disabled does
        // not re-enable deletion.
        remove->setEnabled(commandsEnabled_);
        // Rows are numbered from 1 for the engine, so grid row 0 deletes row 1.
        connect(remove, &QPushButton::clicked, this, [this, r] { engine_.deleteFirmwareRow(r + 1); });
        firmware_->setCellWidget(r, 6, remove);
    }
    boards_->setRowCount(0);
    boards_->setRowCount(int(boards.size()));
    for (int r = 0; r < boards.size(); ++r) {
        boards_->setItem(r, 0, cell(boards[r].type));
        boards_->setItem(r, 1, cell(boards[r].description));
        boards_->setItem(r, 2, cell(boards[r].modification));
    }
}

void TForm1::showProgress()
{
    // A maximum of at least 1 keeps the bar from switching to its busy indicator, which a range of
    // 0 to 0 would show. The qint64 values are cast to int for the bar.
    fileProgress_->setMaximum(int(qMax<qint64>(1, engine_.fileProgressMaximum())));
    fileProgress_->setValue(int(engine_.fileProgress()));
    totalProgress_->setMaximum(int(qMax<qint64>(1, engine_.totalProgressMaximum())));
    totalProgress_->setValue(int(engine_.totalProgress()));
}

void TForm1::enableCommands(bool enabled)
{
    commandsEnabled_ = enabled;
    // Stop, choose and the clear buttons are not affected here; Stop follows its own engine
    // signal.
    for (QPushButton* b : {upload_, read_, write_, restart_, exitLoader_})
        b->setEnabled(enabled);
    // The delete buttons already in the grid follow the same state.
    for (int r = 0; r < firmware_->rowCount(); ++r)
        if (QWidget* w = firmware_->cellWidget(r, 6))
            w->setEnabled(enabled);
}

void TForm1::octetEdited(int index)
{
    QLineEdit* field = editor_[size_t(index)];
    QString text = field->text();
    // editOctetField may rewrite the text in place, and its result says whether to move to the
    // next box.
    const bool moveOn = editOctetField(text);
    // setText runs only on a real change; this keeps the user's undo history for unchanged input.
    if (text != field->text())
        field->setText(text);
    field->setCursorPosition(int(field->text().size()));
    // The last box, the gateway's fourth octet, has no next box, so focus stays there.
    if (moveOn && index + 1 < int(editor_.size())) {
        QLineEdit* next = editor_[size_t(index + 1)];
        next->setFocus();
        next->setCursorPosition(int(next->text().size()));
    }
}

} // namespace loader
