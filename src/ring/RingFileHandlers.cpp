/*
 * Carries out the ring window's file commands: saving a half-set's device settings to a file,
 * creating a half-set from such a file, and printing. installRingFileHandlers wires these into the
 * window manager. Saving looks the device up, asks for a file name and writes the DeviceFile
 * bytes. Restoring reads a file and asks the operator until the name and serial number are free.
 * It then picks a place for the new block, applies the file to the database and reloads the
 * diagram. diagramPicture renders the scene to an image, taking away the selection and caption
 * hints while it draws. Failures are shown through the message service and returned as false or id
 * 0.
 */
#include "ring/RingFileHandlers.h"

#include "db/SqlUtil.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/TfmReportRing.h"
#include "ring/files/DeviceFile.h"
#include "ring/files/HeadlessRingFiles.h"
#include "ring/files/RingFile.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/RingCatalog.h"
#include "shell/RingDialogs.h"
#include "shell/ShellContext.h"
#include "shell/SmallWindows.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QProgressBar>
#include <QSqlQuery>

namespace rc::ring {

using rc::files::DeviceFile;
using rc::files::FileRefused;
using rc::shell::UserJournal;

namespace {

const QString errorCaption = QStringLiteral("Ошибка");

QString deviceFolder(const rc::shell::ShellContext& ctx)
{
    return rc::files::HeadlessRingFiles::workFolder(ctx.dataFolder, QStringLiteral("Device"));
}

// Slashes would split the name into folders, so they become underscores. For example, "A/B"
// becomes "A_B", and an empty name falls back to a default.
QString fileNameOf(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("устройство") : name;
}

} // namespace

// Returns false when the device is missing or not visible, when the operator cancels the dialog,
// or on a database or file error.
bool DeviceFileCommands::save(TfmLoops& window, int id)
{
    QString name;
    try {
        QSqlQuery q = rc::db::execOrThrow(
            m_ctx.db(), QStringLiteral("select id,name from devices where visible=true and id=?"), {id});
        if (!q.next())
            return false;
        name = q.value(1).toString();
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return false;
    }
    // The suggested file lies in the device work folder and is named after the device.
    const QString file = m_ctx.messages->saveFileName(
        QStringLiteral("Сохранить настройки в файл"),
        QDir(deviceFolder(m_ctx)).filePath(fileNameOf(name) + QStringLiteral(".n4dv")), DeviceFile::filter(),
        DeviceFile::suffix());
    if (file.isEmpty())
        return false;
    // The journal entry is written before the file.
    m_ctx.journal->write(UserJournal::Devices, QStringLiteral("Экспортировал в файл"), id, window.ringCode());
    try {
        rc::files::writeFileBytes(file, DeviceFile::write(m_ctx.db(), window.ringCode(), id));
    } catch (const FileRefused& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return false;
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return false;
    }
    return true;
}

int DeviceFileCommands::restore(TfmLoops& window)
{
    const QString file = m_ctx.messages->openFileName(QStringLiteral("Восстановить настройки из файла"),
                                                      deviceFolder(m_ctx), DeviceFile::filter());
    if (file.isEmpty())
        return 0;
    return restoreFile(window, file);
}

// Returns the new half-set's id, or 0 when reading fails, the operator cancels, or the database
// refuses.
int DeviceFileCommands::restoreFile(TfmLoops& window, const QString& path)
{
    const int ring = window.ringCode();
    rc::files::ConfigFileContents contents;
    try {
        contents = DeviceFile::read(rc::files::readFileBytes(path), QFileInfo(path).fileName());
    } catch (const FileRefused& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return 0;
    }

    // A free name within the ring and a free, valid serial number, asked again as long as needed.
    QString name = DeviceFile::name(contents);
    QString serial = DeviceFile::serialNumber(contents);
    rc::shell::TfmSerNum* ask = m_ctx.windows->get<rc::shell::TfmSerNum>();
    try {
        rc::shell::RingCatalog catalog(m_ctx.db());
        // A blank or already used name is asked for again, up to 100 characters. Cancelling, or
        // having no serial-number window, ends the restore with 0.
        while (name.trimmed().isEmpty() || catalog.halfSetNameUsed(ring, name)) {
            const QString text =
                name.trimmed().isEmpty()
                    ? QStringLiteral("Имя устройства в файле не указано. Укажите имя устройства.")
                    : QStringLiteral("Имя устройства, указанное в файле, уже используется. Укажите "
                                     "другое имя устройства.");
            const std::optional<QString> other = ask ? ask->ask(name, 100, text) : std::nullopt;
            if (!other)
                return 0;
            name = other->trimmed();
        }
        // The unknown serial is accepted as it is. A malformed serial asks for six digits, and a
        // serial that is in use shows the default text.
        while (serial != rc::files::unknownSerial() &&
               (!rc::files::isSerialNumber(serial) || catalog.serialUsed(serial))) {
            const QString text =
                rc::files::isSerialNumber(serial)
                    ? rc::shell::TfmSerNum::defaultText()
                    : QStringLiteral("Серийный номер устройства, указанный в файле, неверен. "
                                     "Укажите серийный номер из шести цифр.");
            const std::optional<QString> other = ask ? ask->ask(serial, 6, text) : std::nullopt;
            if (!other)
                return 0;
            serial = other->trimmed();
        }
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return 0;
    }

    rc::shell::TfmProgress* progress = m_ctx.windows->get<rc::shell::TfmProgress>();
    if (progress) {
        progress->setWindowTitle(QStringLiteral("Создание устройства из файла"));
        // The gauge runs from 0 to the row count minus one, never below 0. Five rows give 0..4.
        progress->gauge()->setRange(0, std::max<int>(0, int(contents.rows.size()) - 1));
        progress->gauge()->setValue(0);
        progress->show();
    }
    // The half-set keeps its place from the file unless a block of the ring stands there (the file's
    // half-set itself, say): then it goes below the lowest block, so that both can be seen.
    std::optional<std::pair<int, int>> place;
    {
        const rc::files::FieldValue* top = contents.rows.first().value(u"diagramtop");
        const rc::files::FieldValue* left = contents.rows.first().value(u"diagramleft");
        // A missing position field reads as 0.
        const int fileTop = top ? top->value.toInt() : 0;
        const int fileLeft = left ? left->value.toInt() : 0;
        int lowest = -1;
        bool covered = false;
        for (const HalfSetBlock* block : window.scene()->blocks()) {
            const QPointF at = block->pos();
            lowest = std::max(lowest, int(at.y()));
            // A block covers the file's place when it lies within 60 vertically and 130
            // horizontally. For example, with a file place of top 210, left 100 and blocks at
            // (40,200) and (0,0), the first block covers it. The lowest y is 200, so place becomes
            // top 290, left 100.
            covered = covered || (std::abs(at.y() - fileTop) < 60 && std::abs(at.x() - fileLeft) < 130);
        }
        if (covered)
            place = std::make_pair(lowest + 90, fileLeft);
    }
    int id = 0;
    QString failure;
    try {
        id = rc::files::DeviceRestorer::apply(m_ctx.db(), contents, ring, name, serial, place);
    } catch (const rc::db::DbError& e) {
        failure = e.message();
    }
    // The progress window closes whether or not apply succeeded, before any error is shown.
    if (progress) {
        progress->gauge()->setValue(progress->gauge()->maximum());
        progress->close();
    }
    if (!failure.isEmpty()) {
        m_ctx.messages->error(failure, errorCaption);
        return 0;
    }

    // Saving stays suspended while the diagram is reloaded, the ring is checked and the journal is
    // written.
    window.setSavingSuspended(true);
    window.LoadDiagram(ring);
    window.CheckRing();
    m_ctx.journal->write(UserJournal::Devices, QStringLiteral("Импортировал из файла"), id, ring);
    window.setSavingSuspended(false);
    if (m_ctx.frame)
        m_ctx.frame->DeviceRefreshMonitoring();
    return id;
}

QImage diagramPicture(TfmLoops& window)
{
    QGraphicsScene* scene = window.scene();
    // A 12-pixel margin surrounds all items. An empty scene gives a null image.
    const QRectF source = scene->itemsBoundingRect().adjusted(-12, -12, 12, 12);
    if (source.isEmpty())
        return {};
    // A wide ring is drawn smaller: the page is about 640 pixels wide anyway.
    const qreal scale = std::min<qreal>(2.0, 2400.0 / std::max<qreal>(source.width(), source.height()));
    QImage image((source.size() * scale).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    // The selection is cleared so its highlight stays off the picture, and it is restored
    // afterwards.
    scene->clearSelection();
    // The picture names every half-set, also those that blink for their serial number just now.
    QHash<HalfSetBlock*, QString> hints;
    for (HalfSetBlock* block : window.scene()->blocks()) {
        if (block->caption() != block->name()) {
            hints.insert(block, block->caption());
            block->setCaptionHint({});
        }
    }
    {
        // The painter lives in its own scope so painting ends before the selection and hints are
        // restored.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        scene->render(&painter, QRectF(image.rect()), source);
    }
    for (QGraphicsItem* item : selected)
        item->setSelected(true);
    for (auto it = hints.cbegin(); it != hints.cend(); ++it)
        it.key()->setCaptionHint(it.value());
    return image;
}

void installRingFileHandlers(RingWindowManager& manager)
{
    rc::shell::ShellContext& ctx = manager.context();
    // The handlers hold ctx by reference, so the context must outlive the manager's handlers.
    // Saving does nothing when no half-set is chosen (id 0).
    manager.setHandler(RingCommand::SaveToFile, [&ctx](TfmLoops& window, const HalfSetRef& halfSet) {
        if (halfSet.id != 0)
            DeviceFileCommands(ctx).save(window, halfSet.id);
    });
    manager.setHandler(RingCommand::RestoreFromFile, [&ctx](TfmLoops& window, const HalfSetRef&) {
        DeviceFileCommands(ctx).restore(window);
    });
    manager.setHandler(RingCommand::Print, [&ctx](TfmLoops& window, const HalfSetRef&) {
        // Printing does nothing when no report window is available.
        if (TfmReportRing* report = ctx.windows->get<TfmReportRing>())
            report->openFor(window);
    });
}

} // namespace rc::ring
