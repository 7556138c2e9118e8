/*
 * Holds the loader's user-facing Russian texts as inline constants, so each is defined once
 * however many files include the header. Many are fragments meant to be joined with a name or
 * number between them. Prefixes end with a space, and suffixes begin with a space or with
 * punctuation.
 */
#pragma once

#include <QString>

// Every text the loader shows: log lines, message boxes and their captions.
namespace loader::text {

// Also the caption of the information and write-failure messages in the password change dialog.
inline const QString kAppTitle = QStringLiteral("Загрузчик \"Сирин\", \"ДВН\"");
inline const QString kWarningCaption = QStringLiteral("Предупреждение");
// Caption of the error boxes shown at start-up and by the password dialogs.
inline const QString kErrorCaption = QStringLiteral("Ошибка");
inline const QString kPackCaption = QStringLiteral("Упаковка");

// Link
inline const QString kBoardSocketError = QStringLiteral("Ошибка создания рабочего сокета платы.");
inline const QString kLinkEstablished = QStringLiteral("Связь с платой установлена.");
inline const QString kLinkLost = QStringLiteral("Связь с платой потеряна.");
inline const QString kLinkLostDuringUpload = QStringLiteral("Связь с платой потеряна в процессе загрузки.");
inline const QString kInitStarted = QStringLiteral("Начало инициализации платы.");
// This and the next three suffixes start with a space, so they can complete a sentence that begins
// with an operation's name.
inline const QString kFinished = QStringLiteral(" завершено.");
inline const QString kFinishedWithError = QStringLiteral(" выполнена с ошибкой.");
inline const QString kWriteError = QStringLiteral(" ошибка записи.");
inline const QString kSucceeded = QStringLiteral(" успешно завершена.");
inline const QString kRetryMark = QStringLiteral("*");
inline const QString kNetworkWritten = QStringLiteral("Сетевые параметры записаны.");
inline const QString kNetworkWriteError = QStringLiteral("Ошибка записи сетевых параметров.");
inline const QString kNetworkRead = QStringLiteral("Сетевые параметры прочитаны.");
inline const QString kExitRefused = QStringLiteral("Выход из ручного режима не осуществлён.");
inline const QString kCheckMainFirmware =
    QStringLiteral("Проверьте наличие программы процессора и конфигурации Альтеры основного модуля.");
inline const QString kNoLocalAddress = QStringLiteral("Не удалось получить локальный IP адрес.");
inline const QString kEthernetInitError = QStringLiteral("Ошибка инициализации Ethernet интерфейса.");
// Ends with an arrow and a space, so a detail can follow on the same line.
inline const QString kBroadcastError = QStringLiteral("Broadcast не ввелся -> ");
// Another board announcing itself while the link to one is up: "<prefix>A<middle>B."
inline const QString kIgnoredAnnouncementPrefix = QStringLiteral("Объявление платы ");
inline const QString kIgnoredAnnouncementMiddle = QStringLiteral(" не принято: установлена связь с платой ");

// Upload
inline const QString kNoFileChosen = QStringLiteral("Не выбрано ни одного файла.");
inline const QString kChosenFileMissing = QStringLiteral("Выбранный файл не существует.");
// Ends with a space, so a file name can follow directly, as before kFileMissingSuffix or one of
// the suffixes below that begin with a space.
inline const QString kFilePrefix = QStringLiteral("Файл ");
inline const QString kFileMissingSuffix = QStringLiteral(" не существует.");
// Ends with " : ", so the rejected name follows after the colon.
inline const QString kBadFirmwareName = QStringLiteral("Неверное имя файла прошивки : ");
inline const QString kCannotOpenFile = QStringLiteral("Не могу открыть файл");
inline const QString kMemoryFull =
    QStringLiteral(" не умещается в памяти. Память заполнена. Удалите одну или несколько прошивок.");
inline const QString kPackingNeeded = QStringLiteral(" не умещается в памяти. Необходима упаковка прошивок.");
inline const QString kWriteNeedsPackingPrefix = QStringLiteral("Для записи файла ");
inline const QString kWriteNeedsPackingSuffix = QStringLiteral(" необходима упаковка.");
inline const QString kDoesNotFit = QStringLiteral(" не умещается в памяти.");
inline const QString kAskPack = QStringLiteral("Упаковать прошивки?");
inline const QString kPackingStarted = QStringLiteral("Выполняется упаковка файлов прошивок... ");
// Either prefix can be followed by a version and then kReplaceSuffix, which closes the sentence
// and puts the question on its own line after a CR LF pair.
inline const QString kNewerStoredPrefix =
    QStringLiteral("На плате имеется более поздняя версия данной прошивки: ");
inline const QString kOlderStoredPrefix =
    QStringLiteral("На плате имеется более ранняя версия данной прошивки: ");
inline const QString kReplaceSuffix = QStringLiteral(".\r\n Перезаписать данную прошивку?");
// With kSameVersionSuffix it frames a version; the suffix's CR LF puts the question on a new line.
inline const QString kSameVersionPrefix = QStringLiteral("Данная версия прошивки: ");
inline const QString kSameVersionSuffix =
    QStringLiteral(" уже существует на плате.\r\nПерезаписать данную прошивку?");
// kUploadingPrefix, a name and kUploadingSuffix leave the line open after "... ", so a result
// fragment such as kUploadStopped, which starts in lower case, can finish it.
inline const QString kUploadingPrefix = QStringLiteral("Загрузка файла ");
inline const QString kUploadingSuffix = QStringLiteral("... ");
inline const QString kUploadStopped = QStringLiteral("дальнейшая загрузка остановлена.");
// Why a written file is not taken as written, from the table the board sends after it.
inline const QString kStoredMissing =
    QStringLiteral("Записанная прошивка отсутствует в таблице прошивок платы.");
inline const QString kStoredDamaged = QStringLiteral("Плата отметила записанную прошивку как повреждённую.");

// Delete
inline const QString kWaitForDelete =
    QStringLiteral("Пожалуйста, дождитесь завершения удаления прошлой прошивки.");
// Carries no question mark or name; both have to be appended.
inline const QString kAskDeletePrefix = QStringLiteral("Удалить прошивку ");
// Ends with a space so that the missing row number can follow.
inline const QString kMissingRowPrefix =
    QStringLiteral("Внутренняя ошибка: в списке файлов отсутствует строка ");
// kDeletingPrefix, a name and kDeletingSuffix make one line; the suffix begins with a space.
inline const QString kDeletingPrefix = QStringLiteral("Удаление файла ");
inline const QString kDeletingSuffix = QStringLiteral(" ...");

// Network parameters
inline const QString kBadIp = QStringLiteral("Неверно введён IP адрес.");
inline const QString kBadGateway = QStringLiteral("Неверно введён шлюз.");
inline const QString kBadMask = QStringLiteral("Неверно введена маска подсети.");

// Firmware grid
inline const QString kMissingFirmware = QStringLiteral("Отсутствует");
inline const QString kUnknownType = QStringLiteral("Тип неизвестен");
inline const QString kIntegrityError = QStringLiteral("Ошибка");
inline const QString kIntegrityOk = QStringLiteral("Ok");
inline const QString kDeleteButton = QStringLiteral("Удалить");
inline const QString kSlotEmpty = QStringLiteral("Не установлена");

// Identity and connection
inline const QString kAddressUnknown = QStringLiteral("не определён");
inline const QString kSerialUnknown = QStringLiteral("не определён");
inline const QString kVersionUnknown = QStringLiteral("не определена");
inline const QString kPurposeUnknown = QStringLiteral("не определено");
// Worded differently from kPurposeUnknown, so the two cases read differently in the purpose field.
inline const QString kPurposeNotListed = QStringLiteral("неизвестно");
inline const QString kConnectionNone = QStringLiteral("отсутствует");
// The help tab quotes the texts of kConnectionEngineering, kConnectionWorking and kLinkEstablished
// word for word. A change here needs the same change in that help text.
inline const QString kConnectionEngineering = QStringLiteral("первичное");
inline const QString kConnectionWorking = QStringLiteral("рабочее");

} // namespace loader::text
