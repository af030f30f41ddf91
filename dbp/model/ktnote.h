#pragma once
// Notes of outline items: rich text and plain text, optionally belonging to
// one of the owner's images (a caption in an album).
//
// A stored note loads its text on first use. The text document the note
// editors show (NoteDocument, ktnote-doc.h) is made on demand; pictures in
// the text are image attachments of the owner, found by file name.

#include "snc/snc-tree.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <memory>
#include <set>
#include <vector>

class QSqlQuery;
class QStringList;
class QTextCursor;
class QUrl;
class VlmDB;
class ktItem;
class ktImageAttachment;
class NoteDocument;
class Highlighter;

class ktComment : public snc::comment {
public:
    // Bits of the note's flags word.
    enum NoteFlag : quint32 { nf_TEXT_LOADED = 0x1, nf_URL_COMPUTED = 0x2, nf_MADE_TO_SHOW = 0x4, nf_COPY_WAITS = 0x8 };
    // The attachable type code of notes.
    static constexpr int kTypeCode = 5;
    // Length of the plain text the short text is cut from.
    static constexpr int kShortTextLength = 512;

    ktComment(const QString& html = QString(), const QString& plainText = QString());
    // The copy made for another item: same content, remembers its source.
    explicit ktComment(const ktComment* source);
    // The same without the text of a stored source that has not read it:
    // the text follows (setLoadedText) before the copy is stored.
    ktComment(const ktComment* source, bool textLater);
    ~ktComment() override;

    // --- overrides of the snc family ---
    void assignContent(const snc::cit_base* source) override;
    snc::cit_base* newInstance() const override { return new ktComment; }
    QString typeName() const override { return QStringLiteral("Comment"); }
    int id() const override { return m_nid; }
    QString title() const override { return QStringLiteral("comment"); }
    void setTitle(const QString& text) override;
    bool kill() override;
    bool checkIdentity(const snc::cit_base* other, quint32& diffMask) const override;
    bool checkSettledIdentity(const snc::cit_base* other, quint32& diffMask) const override;
    int pindex() const override { return m_nindex; }
    void setPindex(int key) override;
    void setOwnerImage(snc::image* img) override;
    // The owner image's id once that image is stored, else the stored value.
    int imageId() const override;
    // Loads the text first (see html()).
    QString plainText() const override;

    // --- the note ---
    static int typeCode() { return kTypeCode; }
    ktItem* ownerItem() const;
    VlmDB* dataDb() const { return m_dataDb; }
    void setImageId(int id) { m_imageId = id; }
    const ktComment* cloneSource() const { return m_cloneSource; }
    // The modification time of the text (the row's mod_time).
    QDateTime modTime() const { return m_modTime; }

    // --- rows ---
    // Fills a loaded note from its vlm_notes row ("SELECT oid, nid, syid,
    // mdc, mvc, nindex, image_id, mod_time ..."); the owner must be set.
    void setupDbItem(VlmDB* db, const QSqlQuery& row);
    // The same values as the loader reads them (numbers as their low 32
    // bits; a NULL mod_time as no time).
    struct Row {
        int nid = -1;
        QString syid;
        int mdc = 0;
        int mvc = 0;
        int nindex = 0;
        int imageId = 0;
        bool hasModTime = false;
        qint64 modTime = 0;
    };
    void setupDbItem(VlmDB* db, const Row& row);
    // Binds the note to its row and registers it.
    void setDbRecord(VlmDB* db, int nid);
    // Forgets the database (and leaves its id map).
    void detachDataDb();
    // The row bound by an insert is gone (its unit was rolled back): no id,
    // out of the id map, bound to the former database again.
    void unbindRow(VlmDB* former);
    // Bound to the row again, as it was before its delete was rolled back
    // (the text flags stay as they are: the row holds what it held).
    void rebindRow(VlmDB* db, int nid);
    // The notes' rows were deleted: each leaves the id index and forgets its
    // id and database, so that a note an editor still holds neither shares
    // its id with the next note made nor writes to that note's row. Bound
    // again when the unit the delete ran in is rolled back.
    static void unbindDeletedRows(VlmDB* db, const std::vector<ktComment*>& notes);
    // undo: whether a unit is open around (asked once by the caller).
    static void unbindDeletedRows(VlmDB* db, const std::vector<ktComment*>& notes, bool undo);

    // --- text ---
    // The rich text; a stored note reads its text from the database on the
    // first call (an unstored note answers what it holds).
    QString html() const;
    void ensureTextLoaded() const;
    bool isTextLoaded() const { return (m_noteFlags & nf_TEXT_LOADED) != 0; }
    // The empty note ktItem::ensureComment makes for a view to show is no
    // note of the user's until something is put into it: while it stays
    // unstored and empty, a store of its owner passes over it, so showing
    // an item writes no row.
    void markMadeToShow() { m_noteFlags |= nf_MADE_TO_SHOW; }
    bool isUnwrittenShownNote() const;
    // Both texts as the loader read them.
    void setLoadedText(const QString& html, const QString& plainText);
    // A copy of this note waits for its text as the file holds it now: the
    // hook runs (GUI thread) before the text changes or the note goes, the
    // text read, and hands it over.
    void setCopyWaits(bool waits);
    bool copyWaits() const { return (m_noteFlags & nf_COPY_WAITS) != 0; }
    using TextChangeHook = void (*)(ktComment* note);
    static void setBeforeTextChange(TextChangeHook hook);
    // The first 512 characters of the plain text, trimmed, with runs of
    // blank lines collapsed; cached until the text changes.
    QString shortText() const;
    // The web address the plain text starts with (cached; see hasUrl).
    QString url() const { return m_editing ? m_editing->url : QString(); }
    // Computes the address once per text change; whether there is one.
    bool hasUrl();
    // Replaces both texts. The same html again changes nothing, but for a
    // new note the file refused, which is stored again. A stored note
    // records the change at once; a new note with text is stored with its
    // stored owner.
    void setHtml(const QString& html, const QString& plainText);
    // A text one statement for many notes has already written into the
    // note's row (NoteTextsWrite): memory takes it as setContent would, the
    // counter stamped as the edit's mark would, without a statement of its
    // own. modTime is the time the row got.
    void takeStoredText(const QString& html, const QString& plainText, const QDateTime& modTime);
    // Replaces the text and reloads an open document with it.
    virtual void setContent(const QString& html, const QString& plainText);
    // Takes the text of a modified document into the note.
    void saveIfModified();
    // Stores the new notes whose first store the file refused and that no
    // editor shows any more (the card that saved them went on to another
    // item); they are let go of whatever the file does: the database is
    // about to close (its final save).
    static void storeRefusedNewNotes();

    // --- the document ---
    // The note's text document, made on first use (parent: the main window).
    NoteDocument* document();
    bool isDocumentOpen() const;
    // Lets go of the document without deleting it (an editor may still
    // show it); it no longer reaches the note, and the next document()
    // makes a new one from the note's text.
    void forgetDocument();
    // The highlighter of the open document; null without one.
    Highlighter* highlighter() const;
    void setDocumentModified(bool modified);
    // Picture names in the text whose files are still to arrive.
    const std::set<QString>& pendingImageNames() const;
    void addDocumentResourceResolutionRequests(const QString& name);
    // An image of the owner has its file now: a pending picture of that name
    // goes into the document.
    void onImageResolved(ktImageAttachment* image);

    // --- inserting into the note at a cursor of its document ---
    // Inserts HTML; its pictures with a supported suffix become new image
    // attachments of the owner, fetched from the web (http and https only).
    // A local picture is copied in only when it is one of localFiles (the
    // files the user dropped along with the HTML); any other local path in
    // the HTML stays text, so dropped markup cannot pull in files the user
    // did not hand over.
    void insertHtml(const QString& html, QTextCursor& cursor, const QStringList& localFiles = QStringList());
    // Copies each image file into the owner's album and inserts it.
    void insertImageFiles(const QStringList& paths, QTextCursor& cursor);
    // Inserts the text of a local file (UTF-8) as plain text: only a
    // regular text file within the size cap of the settings, read by
    // readDroppedTextFile. False, with nothing inserted, otherwise.
    [[nodiscard]] bool insertTextFile(const QUrl& url, QTextCursor& cursor, QString* refusal = nullptr);
    // Inserts the text as plain text and saves the note.
    void insertPlainText(const QString& text, QTextCursor& cursor);
    // The text of a file the user handed over (a drop, an insert), read
    // within the size cap of the settings. A file that is refused (too
    // large, not text, not a regular file, not opened) is logged and the
    // result is false; the message naming it goes to refusal when given (a
    // caller that shows it once it is done with its widgets: a box runs an
    // event loop), else into a message box at once.
    static bool readDroppedTextFile(const QString& path, QString& text, QString* refusal = nullptr);

    // --- other operations ---
    // Writes the plain text to the file (replaced whole, or left untouched).
    bool exportPlainText(const QString& path);
    // Deletes the note (after confirmDelete unless forced).
    [[nodiscard]] bool remove(bool force);
    virtual bool confirmDelete();

    // The last vertical scroll position and range of an editor on the note;
    // -1 when unset. Kept in memory only.
    int scrollValue() const { return m_editing ? m_editing->scrollValue : -1; }
    int scrollMaximum() const { return m_editing ? m_editing->scrollMax : -1; }
    void setScroll(int value, int maximum)
    {
        editing().scrollValue = value;
        editing().scrollMax = maximum;
    }

protected:
    bool persist() override;

private:
    bool compareIdentity(const snc::cit_base* other, quint32& diffMask, bool readTexts) const;

    // Makes the owner's picture folder the document's base URL; whether
    // that changed it.
    bool setDocumentBaseToOwnerFolder(NoteDocument* doc);
    ktImageAttachment* attachPendingImage(const QString& sourceRef, const QString& suffix);

    int m_nid = -1;
    mutable quint32 m_noteFlags = 0;
    VlmDB* m_dataDb = nullptr;
    int m_nindex = -1;
    int m_imageId = 0;
    // The text is loaded lazily by const readers.
    mutable QString m_html;
    mutable QString m_plain;
    mutable QString m_shortText;
    const ktComment* m_cloneSource = nullptr;
    QDateTime m_modTime;
    // What only a note shown in an editor or one that starts with a web
    // address keeps, made on first use: most notes of a large outline are
    // neither.
    struct Editing {
        QString url;
        std::set<QString> pendingImages;
        // Guarded: the main window, its parent, may delete it first.
        QPointer<NoteDocument> document;
        QPointer<Highlighter> highlighter;
        int scrollValue = -1;
        int scrollMax = -1;
    };
    Editing& editing();
    // A new note with text whose stored owner's store did not take it yet
    // (the file refused it): it is stored again at the next save.
    bool waitsForItsStore() const;
    void storeWithOwner();
    // The open document; null without one.
    NoteDocument* openDocument() const;
    std::unique_ptr<Editing> m_editing;
};
