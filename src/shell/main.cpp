#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ringcenter"));
    QLabel frame(QStringLiteral("Центр управления \"Магистраль-N4\""));
    frame.setWindowTitle(QStringLiteral("Центр управления \"Магистраль-N4\" - <Работа с оптическими кольцами>"));
    frame.resize(640, 400);
    frame.show();
    return QApplication::exec();
}
