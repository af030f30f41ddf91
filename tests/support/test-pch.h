// Compiled once for every test program and fixture without widgets (the
// window tests add tests/support/test-pch-gui.h): Qt's headers took most
// of a test's compile time, QtTest alone bringing the whole of QtCore.
// Qt's only: a change to one of our headers rebuilds only what includes it.
#include <QtTest>
#include <QColor>
#include <QFont>
#include <QHostAddress>
#include <QIcon>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
