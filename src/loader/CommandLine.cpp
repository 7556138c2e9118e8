/*
 * Runs one loader command against a board from the command line and turns the outcome into an exit
 * status. runCommandLine checks the options and the command, handles password changes on its own
 * and checks access through data.dll. It then builds a LoaderEngine whose questions and messages
 * go to the console, and a Session that turns engine signals into flags and counters. Session::run
 * waits for the link, starts the command and waits in a local event loop for the signal that ends
 * it, each board answer restarting the time-out. Unless --no-arp is given, the ARP cache is
 * cleared before and after the run and the engine may clear it in between.
 */
#include "loader/CommandLine.h"

#include "loader/ArpCache.h"
#include "loader/Firmware.h"
#include "loader/LoaderEngine.h"
#include "loader/LoaderSettings.h"
#include "loader/LogBuffer.h"
#include "loader/NetworkFields.h"
#include "loader/PasswordFile.h"
#include "loader/Texts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace loader {

namespace {

const QString kUsage = QStringLiteral(R"(boardloader --cli [options] command [arguments]

commands:
  info                   identity, connection, stored firmware and extension boards
  upload FILE...         upload firmware files (at most 32 per run)
  delete TYPE|NAME       delete the stored firmware of a type (number) or a name (pp5.mem, pr3v12.rbf)
  pack                   pack the flash
  netget                 read the working network parameters
  netset IP MASK GATEWAY write the working network parameters
  restart                restart the board
  exit-loader            leave loader mode and start the control program
  password               set the access password (creates data.dll when there is none)

options:
  --timeout SECONDS      how long to wait for the board to announce itself, and then for each of its
                         answers (an upload waits this long for each reply, however long it runs); 30
  --yes                  answer Yes to "replace this firmware?" and "pack?" (otherwise No)
  --no-arp               leave the ARP cache alone
  --listen-port N        port the board announces itself to (45678)
  --board-port N         the board's command port (45679)
  -h, --help             this text

The access password is asked on the terminal, or read from standard input when it is not a terminal.
Exit status: 0 done, 1 wrong arguments, 2 data.dll missing or damaged or a wrong password,
3 no board, 4 the board stopped answering, 5 the board reported an error, 6 refused before asking
the board.)");

// Log lines and messages on standard output; a log entry in an appending mode continues the line.
class Console
{
public:
    // A log line left open is finished, so the output ends with a newline.
    ~Console() { endLine(); }

    void log(const QString& text, int mode)
    {
        // A mode that starts a line closes the open one first; otherwise the text continues it,
        // and the line stays open until the next line() or error().
        if (logStartsLine(mode))
            endLine();
        put(text);
        open_ = true;
    }
    void line(const QString& text)
    {
        endLine();
        put(text);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void error(const QString& text)
    {
        // The open stdout line is ended before writing to stderr, so an error never lands in the
        // middle of a log line.
        endLine();
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    void endLine()
    {
        if (!open_)
            return;
        std::fputc('\n', stdout);
        std::fflush(stdout);
        open_ = false;
    }

private:
    static void put(const QString& text)
    {
        QString t = text;
        // Logged texts may carry CRLF; only LF reaches the console.
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        std::fputs(t.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    bool open_ = false;
};

class ConsoleMessages : public MessageService
{
public:
    ConsoleMessages(Console& console, bool yes)
        : console_(console)
        , yes_(yes)
    {}

    void show(Icon, const QString&, const QString& text) override
    {
        // Every message is counted; upload compares the count before and after startUpload to tell
        // a refusal from a lost link.
        ++shown_;
        console_.line(text);
    }
    bool ask(const QString&, const QString& text) override
    {
        // With --yes, or while forceYes_ is set, every question is answered yes, otherwise no; the
        // question and its answer are echoed.
        const bool answer = yes_ || forceYes_;
        if (!answer)
            ++declined_;
        console_.line(text + QStringLiteral(" -> ") +
                      (answer ? QStringLiteral("Да") : QStringLiteral("Нет")));
        return answer;
    }
    void setForceYes(bool yes) { forceYes_ = yes; }
    int shown() const { return shown_; }

private:
    Console& console_;
    bool yes_;
    bool forceYes_ = false;
    int shown_ = 0;
    int declined_ = 0;
};

// Reads one line of a secret: without echo on a terminal, plainly from a pipe.
std::optional<QString> readSecret(const QString& prompt)
{
    // Only on a terminal are the prompt printed and echo turned off; from a pipe the line is read
    // as is.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s: ", prompt.toLocal8Bit().constData());
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // End of input gives nullopt, which callers treat as a wrong password or a refusal.
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
    if (!ok)
        return std::nullopt;
    // A trailing CR from a CRLF line ending is dropped.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

// A connection that ends with the scope that made it.
class ScopedConnection
{
public:
    explicit ScopedConnection(QMetaObject::Connection c)
        : c_(std::move(c))
    {}
    // Disconnects when the scope ends, so a lambda capturing a Session method's locals cannot run
    // after that method has returned.
    ~ScopedConnection() { QObject::disconnect(c_); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

private:
    QMetaObject::Connection c_;
};

// Waits for `done` at most `timeoutMs`; when `activity` is given, the time starts again whenever the
// counter it points to moves.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, const int* activity = nullptr)
{
    // A condition already met needs no event loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    QDeadlineTimer deadline(timeoutMs);
    int seen = activity ? *activity : 0;
    // The condition is polled every 5 ms; a change of *activity since the last poll restarts the
    // full time-out, so with 30 s and an answer every 10 s the wait never expires.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (activity && *activity != seen) {
            seen = *activity;
            deadline.setRemainingTime(timeoutMs);
        }
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(5);
    loop.exec();
    // The result is the condition itself, not whether time ran out.
    return done();
}

int changePassword(Console& console)
{
    const QString path = PasswordFile::defaultPath();
    PasswordFile file;
    const PasswordFile::Status status = PasswordFile::read(path, file);
    // Only a damaged file stops it; a missing file goes on without asking an old password, and
    // write then creates data.dll.
    if (status == PasswordFile::Status::Damaged) {
        console.error(QStringLiteral("Файл data.dll поврежден."));
        return CliAccessDenied;
    }
    if (status == PasswordFile::Status::Ok && file.passwordRequired()) {
        const auto old = readSecret(QStringLiteral("Введите старый пароль"));
        if (!old || !file.matches(*old)) {
            console.error(QStringLiteral("Старый пароль введен неверно."));
            return CliAccessDenied;
        }
    }
    const auto fresh = readSecret(QStringLiteral("Введите новый пароль"));
    if (!fresh)
        return CliRefused;
    // The new password must fit kMaxLength and be typed twice identically; any failure gives
    // CliRefused.
    if (fresh->size() > PasswordFile::kMaxLength) {
        console.error(QStringLiteral("Длина пароля не более 16 знаков"));
        return CliRefused;
    }
    const auto again = readSecret(QStringLiteral("Повторите ввод"));
    if (!again || *again != *fresh) {
        console.error(QStringLiteral("Ошибка ввода"));
        return CliRefused;
    }
    if (!PasswordFile::write(path, *fresh)) {
        console.error(QStringLiteral("Не могу создать файл data.dll"));
        return CliRefused;
    }
    console.line(QStringLiteral("Пароль изменен"));
    return CliOk;
}

int checkAccess(Console& console)
{
    PasswordFile file;
    // Any problem reading data.dll denies access; a file that needs no password lets the command
    // through without a prompt.
    switch (PasswordFile::read(PasswordFile::defaultPath(), file)) {
    case PasswordFile::Status::CannotOpen:
        console.error(QStringLiteral("Не могу открыть файл data.dll в текущей директории."));
        return CliAccessDenied;
    case PasswordFile::Status::Damaged:
        console.error(QStringLiteral("Файл data.dll поврежден."));
        return CliAccessDenied;
    case PasswordFile::Status::Ok:
        break;
    }
    if (!file.passwordRequired())
        return CliOk;
    const auto typed = readSecret(QStringLiteral("Введите пароль"));
    if (!typed || !file.matches(*typed)) {
        console.error(QStringLiteral("Пароль введен неверно."));
        return CliAccessDenied;
    }
    return CliOk;
}

// "192.168.1.10" as four fields.
QStringList octetsOf(const QString& address)
{
    // A short address is padded with empty fields and a long one cut to four: "10.0.1" gives "10",
    // "0", "1", "".
    QStringList parts = address.split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts.append(QString());
    return parts.mid(0, 4);
}

QString joinOctets(const Octets& o)
{
    return QStringLiteral("%1.%2.%3.%4").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]);
}

// One run of a command against the board.
class Session
{
public:
    Session(Console& console, ConsoleMessages& messages, LoaderEngine& engine, int timeoutMs)
        : console_(console)
        , messages_(messages)
        , engine_(engine)
        , timeoutMs_(timeoutMs)
    {
        // Every connected lambda only sets a flag or bumps a counter that the waits read; the
        // connections are tied to the engine's lifetime, not the Session's.
        QObject::connect(&engine, &LoaderEngine::logged, &engine,
                         [this](const QString& text, int mode) { console_.log(text, mode); });
        QObject::connect(&engine, &LoaderEngine::linkLost, &engine, [this] { lost_ = true; });
        QObject::connect(&engine, &LoaderEngine::boardBusy, &engine, [this] { busy_ = true; });
        QObject::connect(&engine, &LoaderEngine::firmwareTableChanged, &engine, [this] { ++tables_; });
        QObject::connect(&engine, &LoaderEngine::boardAnswered, &engine, [this] { ++answers_; });
    }

    int run(const QString& command, const QStringList& args)
    {
        // Commands are dispatched only once the link is up within the time-out.
        if (!waitUntil([this] { return engine_.linkUp(); }, timeoutMs_)) {
            console_.error(QStringLiteral("Плата не найдена."));
            return CliNoBoard;
        }
        if (command == QLatin1String("info"))
            return info();
        if (command == QLatin1String("upload"))
            return upload(args);
        if (command == QLatin1String("delete"))
            return remove(args.value(0));
        if (command == QLatin1String("pack"))
            return pack();
        if (command == QLatin1String("netget"))
            return readNetwork();
        if (command == QLatin1String("netset"))
            return writeNetwork(args);
        if (command == QLatin1String("restart"))
            return restart();
        if (command == QLatin1String("exit-loader"))
            return leaveLoader();
        // Nothing else is dispatched here; "password" is handled before a Session exists.
        return CliUsage;
    }

private:
    // Waits for `done`; the link lost, a busy board or no answer for the time-out end the wait as
    // failures. Every answer of the board starts the time-out again.
    int await(const std::function<bool()>& done)
    {
        // lost_ and busy_ end the wait early; answers_ restarts the time-out with each board
        // answer.
        waitUntil([&] { return done() || lost_ || busy_; }, timeoutMs_, &answers_);
        // done is checked first, so an operation that finished alongside a lost link still counts
        // as done.
        if (done())
            return CliOk;
        if (busy_)
            return CliBoardFailed;
        // The no-answer message is printed only for a plain time-out; both cases give CliLinkLost.
        if (!lost_)
            console_.error(QStringLiteral("Плата не отвечает."));
        return CliLinkLost;
    }

    int info()
    {
        const BoardIdentity id = engine_.identity();
        console_.line(QStringLiteral("IP адрес платы: ") + id.address);
        console_.line(QStringLiteral("Заводской номер: ") + id.serial);
        console_.line(QStringLiteral("Версия/Модификация: ") + id.version);
        console_.line(QStringLiteral("Назначение платы: ") + id.purpose);
        const ConnectionView c = engine_.connection();
        // c.octets holds three groups of four fields; group(4) joins fields 4 to 7.
        const auto group = [&](int first) {
            return QStringList(c.octets.begin() + first, c.octets.begin() + first + 4).join(QLatin1Char('.'));
        };
        console_.line(QStringLiteral("Подключение: ") + c.kind + QLatin1Char(' ') + group(0) +
                      QLatin1Char(' ') + group(4) + QLatin1Char(' ') + group(8));
        console_.line(QStringLiteral("Прошивки, хранящиеся на плате:"));
        for (const FirmwareRow& r : engine_.firmwareRows())
            console_.line(QStringList{r.type, r.description, r.version, r.file, r.date, r.integrity}.join(
                QLatin1Char('\t')));
        console_.line(QStringLiteral("Платы расширения, установленные на плате:"));
        for (const ExtensionRow& r : engine_.extensionRows())
            console_.line(QStringList{r.type, r.description, r.modification}.join(QLatin1Char('\t')));
        return CliOk;
    }

    int upload(const QStringList& files)
    {
        std::optional<UploadSummary> summary;
        // Connected before startUpload, so a summary emitted during that call is not missed.
        const ScopedConnection guard1(QObject::connect(&engine_, &LoaderEngine::uploadFinished, &engine_,
                                                       [&](const UploadSummary& s) { summary = s; }));
        const int shownBefore = messages_.shown();
        engine_.startUpload(files);
        // An upload that did not start after a message was shown was refused; without a message
        // the link is taken as lost.
        if (!engine_.uploading())
            return messages_.shown() > shownBefore ? CliRefused : CliLinkLost;
        const int waited = await([&] { return summary.has_value(); });
        if (waited != CliOk)
            return waited;
        if (summary->linkLost)
            return CliLinkLost;
        if (summary->failed > 0)
            return CliBoardFailed;
        // No failures but no full success gives CliRefused.
        return summary->ok() ? CliOk : CliRefused;
    }

    int remove(const QString& what)
    {
        // A number is the type itself; otherwise the firmware name is mapped to its type, and an
        // unknown name gives -1.
        bool number = false;
        int type = what.toInt(&number);
        if (!number) {
            const auto id = firmwareIdFromName(what);
            type = id ? id->type : -1;
        }
        // rowOfType gives a one-based row, 0 for none, and the row must also be present: type 5
        // found in row 3 is checked at firmwareRows()[2].
        const int row = type >= 0 ? engine_.rowOfType(type) : 0;
        if (row == 0 || !engine_.firmwareRows()[row - 1].present) {
            console_.error(QStringLiteral("На плате нет такой прошивки: ") + what);
            return CliRefused;
        }
        return runTableChange(&LoaderEngine::deleteFinished, [&] {
            messages_.setForceYes(true); // the command itself is the answer to "Удалить прошивку ...?"
            engine_.deleteFirmwareRow(row);
            // Reset at once, so later questions follow --yes again.
            messages_.setForceYes(false);
        });
    }

    int pack()
    {
        return runTableChange(&LoaderEngine::packingFinished, [&] { engine_.packFlash(); });
    }

    // Starts an operation that changes the firmware table (delete, packing), waits for its end
    // (`finished(ok)`) and then for the table the board sends after it.
    template <class Start> int runTableChange(void (LoaderEngine::*finished)(bool), Start start)
    {
        // tablesAtResult records the table count when the operation ends, so only a table arriving
        // after that ends the second wait.
        std::optional<bool> result;
        int tablesAtResult = 0;
        const ScopedConnection guard(QObject::connect(&engine_, finished, &engine_, [&](bool ok) {
            result = ok;
            tablesAtResult = tables_;
        }));
        start();
        const int waited = await([&] { return result.has_value(); });
        if (waited != CliOk)
            return waited;
        // A failed operation does not wait for a table.
        if (!*result)
            return CliBoardFailed;
        return await([&] { return tables_ > tablesAtResult; });
    }

    int readNetwork()
    {
        std::optional<NetworkParameters> read;
        const ScopedConnection guard4(QObject::connect(&engine_, &LoaderEngine::networkParametersRead,
                                                       &engine_,
                                                       [&](const NetworkParameters& p) { read = p; }));
        engine_.readNetworkParameters();
        const int waited = await([&] { return read.has_value(); });
        if (waited != CliOk)
            return waited;
        console_.line(QStringLiteral("IP адрес: ") + joinOctets(read->ip));
        console_.line(QStringLiteral("Маска подсети: ") + joinOctets(read->mask));
        console_.line(QStringLiteral("Шлюз: ") + joinOctets(read->gateway));
        return CliOk;
    }

    int writeNetwork(const QStringList& args)
    {
        // Three dotted arguments give twelve fields, checked before anything goes to the board.
        const QStringList fields =
            octetsOf(args.value(0)) + octetsOf(args.value(1)) + octetsOf(args.value(2));
        const NetworkFieldsCheck check = checkNetworkFields(fields);
        if (!check.ok) {
            console_.error(check.error);
            return CliRefused;
        }
        std::optional<bool> result;
        const ScopedConnection guard5(QObject::connect(&engine_, &LoaderEngine::networkWriteFinished,
                                                       &engine_, [&](bool ok) { result = ok; }));
        engine_.writeNetworkParameters(fields);
        const int waited = await([&] { return result.has_value(); });
        if (waited != CliOk)
            return waited;
        return *result ? CliOk : CliBoardFailed;
    }

    int restart()
    {
        bool started = false;
        const ScopedConnection guard6(
            QObject::connect(&engine_, &LoaderEngine::initStarted, &engine_, [&] { started = true; }));
        // The board starting its initialisation is the success; no later signal is awaited.
        engine_.restartBoard();
        return await([&] { return started; });
    }

    int leaveLoader()
    {
        std::optional<bool> result;
        bool initStarted = false;
        const ScopedConnection guard7(QObject::connect(&engine_, &LoaderEngine::loaderExitFinished, &engine_,
                                                       [&](bool ok) { result = ok; }));
        const ScopedConnection guard8(
            QObject::connect(&engine_, &LoaderEngine::initStarted, &engine_, [&] { initStarted = true; }));
        engine_.leaveLoaderMode();
        // leaveLoaderMode may answer false at once; with no initialisation started the board was
        // never asked.
        if (result.has_value() && !*result && !initStarted)
            return CliRefused; // no processor program or main-module configuration
        // After "Начало инициализации платы." the board reports without a request pending.
        const int waited = await([&] { return result.has_value(); });
        if (waited != CliOk)
            return waited;
        return *result ? CliOk : CliBoardFailed;
    }

    Console& console_;
    ConsoleMessages& messages_;
    LoaderEngine& engine_;
    int timeoutMs_;
    bool lost_ = false;
    bool busy_ = false;
    int tables_ = 0;
    int answers_ = 0;
};

} // namespace

int runCommandLine(const QStringList& arguments)
{
    Console console;
    QCommandLineParser parser;
    // Single-dash words parse as long options, so -cli equals --cli and -h matches its declared
    // name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption cli(QStringLiteral("cli"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption listenPort(QStringLiteral("listen-port"), QString(), QStringLiteral("port"),
                                        QString::number(kListenPort));
    const QCommandLineOption boardPort(QStringLiteral("board-port"), QString(), QStringLiteral("port"),
                                       QString::number(kBoardCommandPort));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("seconds"),
                                     QStringLiteral("30"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption noArp(QStringLiteral("no-arp"));
    parser.addOptions({cli, help, listenPort, boardPort, timeout, yes, noArp});
    const auto usage = [&](const QString& problem) {
        if (!problem.isEmpty())
            console.error(problem);
        console.error(kUsage);
        return int(CliUsage);
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        console.line(kUsage);
        return CliOk;
    }
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    const QStringList args = positional.mid(1);
    static const QStringList known{
        QStringLiteral("info"),    QStringLiteral("upload"),      QStringLiteral("delete"),
        QStringLiteral("pack"),    QStringLiteral("netget"),      QStringLiteral("netset"),
        QStringLiteral("restart"), QStringLiteral("exit-loader"), QStringLiteral("password")};
    // An empty command prints the usage text alone; an unknown one names the command first.
    if (!known.contains(command))
        return usage(command.isEmpty() ? QString() : QStringLiteral("unknown command: ") + command);
    // Argument counts are checked here, so Session::run can read args.value(0) and the three
    // netset arguments without further checks.
    if ((command == QLatin1String("upload") && args.isEmpty()) ||
        (command == QLatin1String("delete") && args.size() != 1) ||
        (command == QLatin1String("netset") && args.size() != 3))
        return usage(QStringLiteral("wrong arguments for ") + command);
    bool portsOk = true;
    bool ok = false;
    // The listen port may be 0 while the board port must be 1 to 65535; a non-number or a time-out
    // of zero or less also gives the usage.
    const uint listen = parser.value(listenPort).toUInt(&ok);
    portsOk = ok && listen <= 65535;
    const uint board = parser.value(boardPort).toUInt(&ok);
    portsOk = portsOk && ok && board > 0 && board <= 65535;
    const int seconds = parser.value(timeout).toInt(&ok);
    if (!portsOk || !ok || seconds <= 0)
        return usage(QStringLiteral("wrong port or time-out"));

    // password works on data.dll alone, before any access check or board contact.
    if (command == QLatin1String("password"))
        return changePassword(console);
    if (const int access = checkAccess(console); access != CliOk)
        return access;

    const bool clearArp = !parser.isSet(noArp);
    // The result of ArpCache::clear is ignored; without the privilege it changes nothing.
    if (clearArp)
        ArpCache::clear();
    ConsoleMessages messages(console, parser.isSet(yes));
    EngineOptions options;
    options.listenPort = quint16(listen);
    options.boardCommandPort = quint16(board);
    const QString programFolder = QCoreApplication::applicationDirPath();
    LoaderEngine engine(messages, loadNameLists(nameListsLocation(programFolder).path), options);
    if (clearArp)
        engine.setArpCacheClearer([] { ArpCache::clear(); });
    Session session(console, messages, engine, seconds * 1000);
    // An engine that cannot start gives the same status as a board that never appears.
    if (!engine.start())
        return CliNoBoard;
    const int result = session.run(command, args);
    // Whatever the result, the engine is shut down before the final newline and the closing ARP
    // clear.
    engine.shutdown();
    console.endLine();
    if (clearArp)
        ArpCache::clear();
    return result;
}

} // namespace loader
