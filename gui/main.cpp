// Starts the organiser. Until the main window exists this shows a small
// stand-in window so ./run has something to start.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Organizer"));
    QLabel w(QStringLiteral("Velmora Organizer"));
    w.setAlignment(Qt::AlignCenter);
    w.resize(480, 240);
    w.show();
    return app.exec();
}
