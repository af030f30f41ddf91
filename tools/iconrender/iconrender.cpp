// Build-time tool: renders the SVG icon sources into PNG files at the size
// each SVG declares, and writes the resource file that compiles them under
// the prefix /vlm as "images/unix/<name>.png" and "images/unix/<name>" (the
// program asks for icons both with and without the extension).
//
// usage: vlm_iconrender <output folder> <qrc file to write> <svg files...>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    // Runs during the build, usually without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: vlm_iconrender <output folder> <qrc file> <svg files...>\n");
        return 2;
    }
    const QString outDir = args.at(1);
    const QString imagesDir = outDir + QStringLiteral("/images/unix");
    if (!QDir().mkpath(imagesDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(imagesDir));
        return 1;
    }

    QStringList entries;
    for (int i = 3; i < args.size(); ++i) {
        const QString svg = args.at(i);
        QSvgRenderer renderer(svg);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "invalid SVG: %s\n", qPrintable(svg));
            return 1;
        }
        const QSize size = renderer.defaultSize();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            renderer.render(&p);
        }
        const QString name = QFileInfo(svg).completeBaseName();
        const QString png = QStringLiteral("images/unix/") + name + QStringLiteral(".png");
        if (!image.save(outDir + QLatin1Char('/') + png, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
            return 1;
        }
        entries << QStringLiteral("    <file alias=\"%1\">%1</file>").arg(png)
                << QStringLiteral("    <file alias=\"images/unix/%1\">%2</file>").arg(name, png);
    }

    QSaveFile qrc(args.at(2));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QTextStream out(&qrc);
    out << "<RCC>\n  <qresource prefix=\"/vlm\">\n" << entries.join(QLatin1Char('\n'))
        << "\n  </qresource>\n</RCC>\n";
    out.flush();
    return qrc.commit() ? 0 : 1;
}
