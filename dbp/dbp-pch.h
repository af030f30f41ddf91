// Qt's headers most of the data layer's sources include, compiled once for
// the library instead of parsed again for each source. Qt's only: a change
// to one of our headers rebuilds only what includes it.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRecursiveMutex>
#include <QRect>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QVariant>
#include <QVector>
