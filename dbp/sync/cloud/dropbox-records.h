#pragma once
// Records made from the cloud API's JSON replies: the account of the user and
// the metadata of one file or folder. Each is the parsed reply itself plus
// the fields read from it right after parsing.
//
// Copies are values: they never take the source's parent (a copy owned by
// the source's parent would be deleted twice when it lives on the stack).

#include "sync/cloud/dropbox-json.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

class QDropboxAccount : public QDropboxJson {
    Q_OBJECT

public:
    explicit QDropboxAccount(QObject* parent = nullptr);
    explicit QDropboxAccount(const QString& text, QObject* parent = nullptr);
    // The eight fields only: the copy has no members and is not valid.
    QDropboxAccount(const QDropboxAccount& other);
    // The eight fields; the target's members and validity stay.
    QDropboxAccount& operator=(const QDropboxAccount& other);

    QUrl referralLink() const { return m_referralLink; }
    QString displayName() const { return m_displayName; }
    qint64 uid() const { return m_uid; }
    QString country() const { return m_country; }
    QString email() const { return m_email; }
    quint64 quotaShared() const { return m_quotaShared; }
    quint64 quota() const { return m_quota; }
    quint64 quotaNormal() const { return m_quotaNormal; }

    // Reads the fields when every member is there; otherwise the record
    // becomes invalid and the fields keep their values.
    void fillFromJson();

private:
    void copyFields(const QDropboxAccount& other);

    QUrl m_referralLink;
    QString m_displayName;
    qint64 m_uid = 0;
    QString m_country;
    QString m_email;
    quint64 m_quotaShared = 0;
    quint64 m_quota = 0;
    quint64 m_quotaNormal = 0;
};

class QDropboxFileInfo : public QDropboxJson {
    Q_OBJECT

public:
    explicit QDropboxFileInfo(QObject* parent = nullptr);
    explicit QDropboxFileInfo(const QString& text, QObject* parent = nullptr);
    // Made again from the source's text.
    QDropboxFileInfo(const QDropboxFileInfo& other);
    QDropboxFileInfo& operator=(const QDropboxFileInfo& other);
    ~QDropboxFileInfo() override;

    QString size() const { return m_size; }
    quint64 revision() const { return m_revision; }
    bool thumbExists() const { return m_thumbExists; }
    quint64 bytes() const { return m_bytes; }
    QString icon() const { return m_icon; }
    QString root() const { return m_root; }
    QString path() const { return m_path; }
    bool isDir() const { return m_isDir; }
    QString mimeType() const { return m_mimeType; }
    bool isDeleted() const { return m_isDeleted; }
    QString rev() const { return m_rev; }
    QDateTime modified() const { return m_modified; }
    QDateTime clientModified() const { return m_clientModified; }
    // The valid entries of a folder's "contents", in reply order; owned.
    const QList<QDropboxFileInfo*>& contents() const { return m_contents; }

    void setDefaults();
    // Reads the fields of a valid record; a member of another kind than its
    // field leaves the default.
    void fillFromJson();

private:
    void remake(const QString& text);

    QString m_size;
    quint64 m_revision = 0;
    bool m_thumbExists = false;
    quint64 m_bytes = 0;
    QString m_icon;
    QString m_root;
    QString m_path;
    bool m_isDir = false;
    QString m_mimeType;
    bool m_isDeleted = false;
    QString m_rev;
    QDateTime m_modified;
    QDateTime m_clientModified;
    QList<QDropboxFileInfo*> m_contents;
};
