#pragma once

#include <QString>

// Texts of the writes into the equipment: the statuses of the progress grids, the journal entries, and the
// names of the records the engine sends to the writing windows.
namespace rc::link::write {

namespace status {
inline const QString Writing = QStringLiteral("Запись в оборудование");
inline const QString AwaitingCommit = QStringLiteral("Ожидание подтверждения записи");
inline const QString Committed = QStringLiteral("Прописан");
inline const QString Cancelled = QStringLiteral("Прервано");
inline const QString NotFound = QStringLiteral("Не найдено устройство");
inline const QString BrokenLink = QStringLiteral("Разрыв соединения");
inline const QString WrongSerial = QStringLiteral("Неправильный серийный номер");
inline const QString SettingsWritten = QStringLiteral("Настройки прописаны");
inline const QString PleaseWait = QStringLiteral("Подождите, пожалуйста");
// The row of the last committed half-set in the test cycle: "Прописан(" seconds ")".
inline QString committedFor(int seconds)
{
    return Committed + u'(' + QString::number(seconds) + u')';
}
} // namespace status

namespace journal {
inline constexpr int RingWriteOption = 70;
inline constexpr int MatrixWriteOption = 72;
inline constexpr int SettingsOption = 75;
inline const QString RingWritten = QStringLiteral("Запись настроек кольца в оборудование");
inline const QString HalfSetSaved = QStringLiteral("Настройки прописаны");
inline const QString MatrixSaved = QStringLiteral("Прописан в оборудование");
inline const QString SettingsRead = QStringLiteral("Чтение настроек с устройства");
inline const QString SettingsWrite = QStringLiteral("Запись настроек в устройство");
} // namespace journal

// WindowRecord::what of the records for the ring window, the port matrix window and the properties window,
// and the keys of their values.
namespace records {
// A message for the operator: "text", "caption", "icon" ("error", "warning", "information").
inline const QString Message = QStringLiteral("writeMessage");
// The write has ended: "result" (see Result below); the waiting window closes, the actions come back.
inline const QString Ended = QStringLiteral("writeEnded");
// Test cycle: lines for the error window ("lines"), the seconds since the last commit ("seconds").
inline const QString TestLines = QStringLiteral("testLines");
inline const QString TestCounter = QStringLiteral("testCounter");
// Properties window: the status text ("text", "color"), the temporary-storage mark ("written"), the values
// read from the half-set ("values": field -> text), the board mismatch of a read, the close request after
// "cmmt save" or "rlbk" ("close").
inline const QString Status = QStringLiteral("status");
inline const QString TemporaryStorage = QStringLiteral("temporaryStorage");
inline const QString ReadValues = QStringLiteral("readValues");
inline const QString ReadRefused = QStringLiteral("readRefused");
inline const QString Finished = QStringLiteral("finished");
} // namespace records

// The results a write ends with ("result" of records::Ended).
namespace result {
inline const QString Done = QStringLiteral("done");       // every half-set committed ("Прописан")
inline const QString Stopped = QStringLiteral("stopped"); // the operator stopped it: discarded
inline const QString Unreachable =
    QStringLiteral("unreachable");                          // a half-set could not be reached: discarded
inline const QString Refused = QStringLiteral("refused");   // a command got no answer: discarded
inline const QString Invalid = QStringLiteral("invalid");   // a value could not be sent: discarded
inline const QString NoCommit = QStringLiteral("noCommit"); // a commit was not confirmed in time
inline const QString TestStopped = QStringLiteral("testStopped"); // the test cycle found errors
} // namespace result

} // namespace rc::link::write
