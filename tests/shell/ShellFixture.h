#pragma once

#include "db/SqlUtil.h"
#include "shell/MessageService.h"
#include "shell/PasswordHash.h"
#include "shell/PasswordPrompt.h"
#include "shell/ShellApplication.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

// Acts on the next modal dialog of type T as soon as it is shown.
template <class T> void onNextModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Answers login prompts from a queue; an empty queue cancels.
class ScriptedPrompt : public rc::shell::PasswordPrompt
{
public:
    QStringList passwords;
    int asked = 0;
    std::optional<QString> askPassword() override
    {
        ++asked;
        if (passwords.isEmpty())
            return std::nullopt;
        return passwords.takeFirst();
    }
};

// Settings under a temporary folder and cheap password hashes, for every test of the process.
inline void isolateSettings(const QString& folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    rc::shell::PasswordHash::setIterations(500);
}

// A started control centre on a fresh data folder, with recorded messages and a scripted login.
struct ShellFixture
{
    QTemporaryDir dir;
    rc::shell::RecordingMessageService messages;
    ScriptedPrompt prompt;
    std::unique_ptr<rc::shell::ShellApplication> shell;

    explicit ShellFixture(bool trayAvailable = true, bool frameOnly = false, bool start = true)
    {
        isolateSettings(dir.filePath(QStringLiteral("settings")));
        create(trayAvailable, frameOnly);
        if (start)
            shell->start();
    }

    void create(bool trayAvailable, bool frameOnly)
    {
        rc::shell::ShellApplication::Options options;
        options.dataFolder = dir.filePath(QStringLiteral("Data"));
        QDir().mkpath(options.dataFolder);
        options.trayAvailable = trayAvailable;
        options.frameOnly = frameOnly;
        options.showSplash = frameOnly; // the splash matters only to "-a"
        shell = std::make_unique<rc::shell::ShellApplication>(options, messages);
        shell->setPasswordPrompt(&prompt);
    }

    rc::shell::ShellContext& ctx() { return shell->context(); }

    QSqlQuery query(const QString& sql, const QVariantList& values = {})
    {
        return rc::db::execOrThrow(ctx().db(), sql, values);
    }
    QVariant scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q = query(sql, values);
        return q.next() ? q.value(0) : QVariant();
    }
    // "option:text:user" of every journal row, oldest first.
    QStringList journal()
    {
        QStringList rows;
        QSqlQuery q = query(QStringLiteral("select ntract, event, polz from statistics order by kod"));
        while (q.next())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return rows;
    }
};
