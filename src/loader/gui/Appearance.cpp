#include "loader/gui/Appearance.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace loader {

namespace {

// Room beside the caption for the window manager's icon, buttons and padding.
constexpr int kTitleBarRoom = 140;
// A window frame: title bar and borders.
constexpr QSize kFrame(16, 48);

} // namespace

bool installQtTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int captionWidth(const QString& caption)
{
    // Title bars mostly use a bold face a little larger than the application's.
    QFont font = QApplication::font();
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.1);
    return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarRoom;
}

QSize fittedSize(QSize preferred, const QRect& available)
{
    return preferred.boundedTo(available.size() - kFrame).expandedTo(QSize(1, 1));
}

QPoint centredFramePosition(QSize size, const QRect& available)
{
    const QSize outer = size + kFrame;
    return available.topLeft() + QPoint(qMax(0, (available.width() - outer.width()) / 2),
                                        qMax(0, (available.height() - outer.height()) / 2));
}

} // namespace loader
