#pragma once

#include "loader/Grids.h"

#include <QMainWindow>
#include <QStringList>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QTabWidget;
class QTableWidget;

namespace loader {

class LoaderEngine;
class MessageService;

// The main window of boardloader ("Загрузчик ОАО ВЛН версия 1.2"): the board's identity, the tabs for
// firmware, network settings, help and about, and the log "Статусная информация". Everything it
// shows comes from the engine; every button asks the engine.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    TForm1(LoaderEngine& engine, MessageService& messages, QSettings& settings, QWidget* parent = nullptr);
    ~TForm1() override;

    void setChosenFiles(const QStringList& files);
    QStringList chosenFiles() const { return chosen_; }

    // Log modes 0 and 1 start a new line, 2 and 3 append to the last one.
    void log(const QString& text, int mode);
    QStringList logLines() const;

    // Looks up the local address and opens the listening socket; done once, when first shown.
    void startLink();

    // Sizes the window to its usual 960x820, or smaller to fit the screen's free area, and centres it
    // there; the tabs scroll when they get less room than they would like.
    void fitToScreen(const QRect& available);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildIdentity();
    QWidget* buildFirmwareTab();
    QWidget* buildNetworkTab();
    QWidget* buildHelpTab();
    QWidget* buildAboutTab();
    QWidget* buildLog();

    void showIdentity();
    void showConnection();
    void showGrids();
    void showProgress();
    void showQueue();
    void enableCommands(bool enabled);
    void chooseFiles();
    void octetEdited(int index);

    LoaderEngine& engine_;
    MessageService& messages_;
    QSettings& settings_;
    QStringList chosen_;
    bool linkStarted_ = false;

    QLineEdit* address_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* version_ = nullptr;
    QLineEdit* purpose_ = nullptr;
    QPushButton* exitLoader_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    QPushButton* choose_ = nullptr;
    QLabel* queue_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* stop_ = nullptr;
    QCheckBox* askOnReplace_ = nullptr;
    QTableWidget* firmware_ = nullptr;
    QTableWidget* boards_ = nullptr;
    QProgressBar* fileProgress_ = nullptr;
    QProgressBar* totalProgress_ = nullptr;

    QLabel* connection_ = nullptr;
    std::array<QLineEdit*, 12> current_{};
    std::array<QLineEdit*, 12> editor_{}; // IP 1-4, mask 1-4, gateway 1-4
    QPushButton* read_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* restart_ = nullptr;

    QPlainTextEdit* log_ = nullptr;
    bool commandsEnabled_ = false;
    // What the grids show: the engine's table arrives again with every window of an upload, mostly
    // unchanged, and the grids are rebuilt only when it changed.
    QList<FirmwareRow> shownFirmware_;
    QList<ExtensionRow> shownBoards_;
};

} // namespace loader
