#pragma once

#include "shell/CenteredPanelDialog.h"

#include <QString>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTcpSocket;
class QTimer;

namespace rc::link {
struct WindowRecord;
}

namespace rc::shell {

struct ShellContext;

// "Параметры соединения" of a ring (caption "[" + ring name + "]-Параметры соединения"): the address of the
// ring's gateway in four fields, a message label, "Проверить" (default), "Запись" and "Отмена".
//
// While it shows, the monitoring engine is blocked (it waits on the request board). "Проверить" first tries a
// TCP connection to the gateway's TELNET port (the reachability test: ICMP echo needs privileges the program
// does not have); an address that does not answer gives "Нет подключения" at once, and only when it is the
// ring's stored address does the ring lose its known local half-set. An answering gateway is then tested by
// the engine: it connects (or asks the open session for its prompt again with "dscn") and names the local
// half-set, which the label shows. "Запись" stores a checked IPv4 address and gives it to the ring's window.
// However it closes, the monitoring list is rebuilt and the ring window runs its ring check.
class TfmParameterJoin : public CenteredPanelDialog
{
    Q_OBJECT
public:
    static constexpr int reachabilityTimeoutMs = 1000;
    // How long a reachable gateway may take to show its prompt before the test counts as failed.
    static constexpr int answerTimeoutMs = 20000;
    static QString noConnection() { return QStringLiteral("Нет подключения"); }

    explicit TfmParameterJoin(ShellContext& ctx, QWidget* parent = nullptr);
    ~TfmParameterJoin() override;

    // Fills the fields from the ring's stored address and shows the window modally; returns when it closes.
    void openFor(int ring);
    // The same, without waiting (for tests and for callers that go on).
    void showFor(int ring);

    // "Проверить" and "Запись".
    void test();
    bool store();

    int ring() const { return m_ring; }
    // The four fields joined with ".".
    QString typedAddress() const;
    // The address when it is a dotted IPv4 address of four numbers 0..255, written without leading zeros.
    static std::optional<QString> checkedAddress(const QString& text);
    // The four parts of a stored address (the digit groups of up to three digits, in order).
    static std::array<QString, 4> splitAddress(const QString& address);
    // The TELNET port the reachability test connects to (the engine's, 23 without one).
    void setTelnetPort(quint16 port) { m_port = port; }

    QLineEdit* field(int index) const { return m_fields.at(std::size_t(index)); }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* storeButton() const { return m_store; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Whether a test is running (reachability or the engine's answer).
    bool isTesting() const { return m_testing; }

public slots:
    void done(int result) override;

signals:
    // The ring's gateway address was stored (the ring window and the half-sets' current-state windows take
    // it).
    void addressApplied(int ring, const QString& address);
    // A test ended with the label's text.
    void testFinished(bool connected, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void takeRecord(const rc::link::WindowRecord& record);
    void reachable();
    void unreachable();
    void endTest(bool connected, const QString& text);
    void setBusy(bool busy);
    QString storedAddress() const;

    ShellContext& m_ctx;
    int m_ring = 0;
    quint16 m_port = 23;
    QString m_tested;
    bool m_testing = false;
    bool m_busyCursor = false;
    std::array<QLineEdit*, 4> m_fields{};
    QLabel* m_message;
    QPushButton* m_test;
    QPushButton* m_store;
    QPushButton* m_cancel;
    QTcpSocket* m_probe = nullptr;
    QTimer* m_timer;
};

} // namespace rc::shell
