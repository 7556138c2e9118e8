/*
 * Edits and tests the gateway address of one ring. showFor or openFor loads the ring's name and
 * stored address from namering and shows the window, whose showEvent publishes a
 * connection-parameters state on the request board. test runs two phases that share one
 * single-shot timer: a TCP probe to the TELNET port, then, if the probe connects, a request to the
 * engine whose answer comes back through takeRecord. endTest ends either phase, store writes the
 * checked address back, and done stops any running test before it removes the board state and asks
 * the frame and ring windows to check again.
 */
#include "shell/TfmParameterJoin.h"

#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "link/monitor/WindowRecord.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/RingWindows.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

namespace rc::shell {

using rc::link::ConnectionParametersState;

namespace {

// Texts the four address fields start with, before showFor fills them from the stored address.
const char* const defaults[4] = {"192", "168", "154", "0"};

} // namespace

TfmParameterJoin::TfmParameterJoin(ShellContext& ctx, QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_ctx(ctx)
    , m_message(new QLabel(panel()))
    , m_test(new QPushButton(QStringLiteral("Проверить"), panel()))
    , m_store(new QPushButton(QStringLiteral("Запись"), panel()))
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), panel()))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("fmParameterJoin"));
    setWindowTitle(QStringLiteral("Параметры соединения"));
    auto* address = new QHBoxLayout;
    address->addWidget(new QLabel(QStringLiteral("IP-адрес шлюза"), panel()));
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(QString::fromLatin1(defaults[i]), panel());
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setMaxLength(3);
        // Room for four digits plus 12 pixels of margin, so three centred digits fit comfortably.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
        edit->setAlignment(Qt::AlignCenter);
        m_fields[std::size_t(i)] = edit;
        if (i > 0)
            address->addWidget(new QLabel(QStringLiteral("."), panel()));
        address->addWidget(edit);
    }
    address->addStretch();
    m_message->setObjectName(QStringLiteral("LbMessage"));
    m_message->setWordWrap(true);
    m_message->setMinimumSize(340, 64);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_test->setObjectName(QStringLiteral("BtTest"));
    m_store->setObjectName(QStringLiteral("BtSave"));
    m_cancel->setObjectName(QStringLiteral("BtCancel"));
    // Only "Проверить" is the default button; the other two don't take Enter, so Enter in a field
    // runs the test.
    m_test->setDefault(true);
    m_store->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_test);
    buttons->addWidget(m_store);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(panel());
    layout->addLayout(address);
    layout->addWidget(m_message);
    layout->addLayout(buttons);

    connect(m_test, &QPushButton::clicked, this, &TfmParameterJoin::test);
    // A failed store (bad address or database error) leaves the dialog open; only a successful one
    // accepts it.
    connect(m_store, &QPushButton::clicked, this, [this] {
        if (store())
            accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // One single-shot timer serves both test phases: reachabilityTimeoutMs while the probe socket
    // exists, answerTimeoutMs while waiting for the engine; the lambda tells them apart by
    // m_probe.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // No answer in time: the probe did not connect, or the engine never got the gateway's prompt.
        if (m_probe)
            unreachable();
        else if (m_testing)
            endTest(false, noConnection());
    });
    // Without an engine the port stays 23 and no window records arrive, so a reachable gateway can
    // only end by the answer timeout or, with no board, at once.
    if (m_ctx.engine) {
        m_port = m_ctx.engine->telnetPort();
        connect(m_ctx.engine, &EngineBridge::windowRecord, this, &TfmParameterJoin::takeRecord);
    }
}

TfmParameterJoin::~TfmParameterJoin()
{
    // Restores the override cursor if the dialog is destroyed mid-test; setBusy's guard makes this
    // do nothing otherwise.
    setBusy(false);
}

std::array<QString, 4> TfmParameterJoin::splitAddress(const QString& address)
{
    std::array<QString, 4> parts;
    static const QRegularExpression group(QStringLiteral("[0-9]?[0-9]?[0-9]"));
    std::size_t i = 0;
    for (auto it = group.globalMatch(address); it.hasNext() && i < parts.size();) {
        const QString part = it.next().captured();
        if (!part.isEmpty())
            parts[i++] = part;
    }
    return parts;
}

std::optional<QString> TfmParameterJoin::checkedAddress(const QString& text)
{
    // Exactly four dot-separated parts: "1.2.3" and "1.2.3.4.5" both fail.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    QStringList clean;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (part.isEmpty() || part.size() > 3 || !ok || value < 0 || value > 255 ||
            part.contains(QRegularExpression(QStringLiteral("[^0-9]"))))
            return std::nullopt;
        clean << QString::number(value);
    }
    return clean.join(QLatin1Char('.'));
}

QString TfmParameterJoin::typedAddress() const
{
    QStringList parts;
    for (QLineEdit* field : m_fields)
        parts << field->text();
    return parts.join(QLatin1Char('.'));
}

QString TfmParameterJoin::storedAddress() const
{
    // A database error is reported and yields an empty string, which splitAddress turns into four
    // empty fields and checkedAddress rejects.
    try {
        QSqlQuery q =
            rc::db::execOrThrow(m_ctx.db(), QStringLiteral("select ip from namering where kod=?"), {m_ring});
        // An unknown ring code also gives an empty string.
        return q.next() ? q.value(0).toString() : QString();
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return {};
    }
}

void TfmParameterJoin::showFor(int ring)
{
    // Set first, because storedAddress and showEvent both read m_ring.
    m_ring = ring;
    QString name;
    try {
        QSqlQuery q =
            rc::db::execOrThrow(m_ctx.db(), QStringLiteral("select name from namering where kod=?"), {ring});
        // A failed name query is reported but the window still opens, with "[]" in its caption.
        if (q.next())
            name = q.value(0).toString();
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
    }
    const std::array<QString, 4> parts = splitAddress(storedAddress());
    // Fewer than four digit groups leave the remaining fields empty, clearing earlier text.
    for (std::size_t i = 0; i < parts.size(); ++i)
        m_fields[i]->setText(parts[i]);
    setWindowTitle(QStringLiteral("[") + name + QStringLiteral("]-Параметры соединения"));
    // Resets what a test left on screen at an earlier opening of the dialog.
    m_test->setEnabled(true);
    m_store->setEnabled(true);
    m_message->clear();
    m_testing = false;
    // show triggers showEvent, which publishes the state for the ring just set.
    show();
    m_fields[0]->setFocus();
    m_fields[0]->selectAll();
}

void TfmParameterJoin::openFor(int ring)
{
    showFor(ring);
    // exec on the already shown dialog makes it modal and returns only after done.
    exec();
}

void TfmParameterJoin::showEvent(QShowEvent* event)
{
    CenteredPanelDialog::showEvent(event);
    // While the window shows, the monitoring engine waits.
    if (m_ctx.board && m_ring != 0)
        m_ctx.board->publish(ConnectionParametersState{m_ring, true, 0, typedAddress()});
}

void TfmParameterJoin::setBusy(bool busy)
{
    // The guard pairs every setOverrideCursor with exactly one restoreOverrideCursor, since Qt
    // stacks override cursors.
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfmParameterJoin::test()
{
    // A second request while testing is ignored; both buttons stay disabled until endTest.
    if (m_testing)
        return;
    m_testing = true;
    m_test->setEnabled(false);
    m_store->setEnabled(false);
    setBusy(true);
    m_message->clear();
    // m_tested first holds the raw text, so an invalid address reaches unreachable with a value no
    // checked stored address can equal, and the ring's serial number is left alone.
    m_tested = typedAddress();
    const std::optional<QString> address = checkedAddress(m_tested);
    if (!address) {
        unreachable();
        return;
    }
    m_tested = *address;
    // Reachability: a TCP connection to the gateway's TELNET port, closed again at once.
    m_probe = new QTcpSocket(this);
    connect(m_probe, &QTcpSocket::connected, this, &TfmParameterJoin::reachable);
    connect(m_probe, &QTcpSocket::errorOccurred, this, &TfmParameterJoin::unreachable);
    // Whichever comes first of connected, errorOccurred and this timeout ends the probe phase.
    m_timer->start(reachabilityTimeoutMs);
    m_probe->connectToHost(QHostAddress(m_tested), m_port);
}

void TfmParameterJoin::reachable()
{
    m_timer->stop();
    if (m_probe) {
        // Disconnecting before abort keeps signals the abort may raise from re-entering these
        // slots; deleteLater is used because this may run inside the socket's own signal.
        m_probe->disconnect(this);
        m_probe->abort();
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    // With no board the engine cannot be asked, so the test fails right after a successful probe.
    if (!m_ctx.board) {
        endTest(false, noConnection());
        return;
    }
    // The engine connects to the tested address (or asks the open session for its prompt) and answers.
    m_ctx.board->publish(ConnectionParametersState{m_ring, true, 1, m_tested});
    m_ctx.board->raiseNewJob();
    // m_probe is now null, so takeRecord accepts answers and the timer lambda ends the test with
    // noConnection after answerTimeoutMs.
    m_timer->start(answerTimeoutMs);
}

void TfmParameterJoin::unreachable()
{
    m_timer->stop();
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe->abort();
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    // Only a failure of the stored address means the ring has no known local half-set any more; an address
    // merely typed says nothing about the ring as it is stored (and monitored).
    const std::optional<QString> stored = checkedAddress(storedAddress());
    // Only when the failed address equals the stored one, both checked, is localserialnumber set
    // to "000000"; a database error is reported and the test still ends.
    if (stored && *stored == m_tested) {
        try {
            rc::db::execOrThrow(m_ctx.db(),
                                QStringLiteral("update namering set localserialnumber=? where kod=?"),
                                {QStringLiteral("000000"), m_ring});
        } catch (const rc::db::DbError& e) {
            m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        }
    }
    endTest(false, noConnection());
}

void TfmParameterJoin::takeRecord(const rc::link::WindowRecord& record)
{
    // Answers are ignored for other windows or rings, when no test runs, during the probe phase,
    // and for anything but "testAnswer".
    if (record.window != rc::link::WindowKind::ConnectionParameters || record.ring != m_ring || !m_testing ||
        m_probe || record.what != QStringLiteral("testAnswer"))
        return;
    QString text = record.values.value(QStringLiteral("text")).toString();
    // Carriage returns become line breaks so the gateway's lines show separately in the
    // word-wrapped label.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Connected only when both "answered" and "found" are true; the text is shown either way.
    endTest(record.values.value(QStringLiteral("answered")).toBool() &&
                record.values.value(QStringLiteral("found")).toBool(),
            text);
}

void TfmParameterJoin::endTest(bool connected, const QString& text)
{
    m_timer->stop();
    m_testing = false;
    m_test->setEnabled(true);
    m_store->setEnabled(true);
    m_message->setText(text);
    setBusy(false);
    // Republished only while visible, since done removes this state when the window closes.
    if (m_ctx.board && isVisible())
        m_ctx.board->publish(ConnectionParametersState{m_ring, true, 0, typedAddress()});
    emit testFinished(connected, text);
}

bool TfmParameterJoin::store()
{
    // Validation failure warns with the raw typed text and writes nothing.
    const std::optional<QString> address = checkedAddress(typedAddress());
    if (!address) {
        m_ctx.messages->warning(QStringLiteral("Адрес шлюза задан неверно: ") + typedAddress() +
                                    QStringLiteral("\nУкажите четыре числа от 0 до 255."),
                                QStringLiteral("Внимание"));
        return false;
    }
    try {
        rc::db::execOrThrow(m_ctx.db(), QStringLiteral("update namering set ip=? where kod=?"),
                            {*address, m_ring});
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return false;
    }
    // The ring's window and its half-sets' windows take the address.
    if (m_ctx.rings)
        m_ctx.rings->setGatewayAddress(m_ring, *address);
    emit addressApplied(m_ring, *address);
    return true;
}

void TfmParameterJoin::done(int result)
{
    // Stops any running test first, so no timer or socket callback reaches a closed dialog.
    m_timer->stop();
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe->abort();
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    m_testing = false;
    setBusy(false);
    CenteredPanelDialog::done(result);
    // However the window closes: the engine goes on, with the monitoring list rebuilt and the ring checked.
    if (m_ctx.board && m_ring != 0)
        m_ctx.board->remove<ConnectionParametersState>(m_ring);
    if (m_ctx.frame)
        m_ctx.frame->DeviceRefreshMonitoring();
    if (m_ctx.rings && m_ring != 0)
        m_ctx.rings->CheckRing(m_ring);
}

} // namespace rc::shell
