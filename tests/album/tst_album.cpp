// The image album of a card, driven through its toolbar, its "..." menu and
// the card's thumbnail strip with real events: browsing, adding (through
// the album import job), changing and removing images, markup mode and the
// moves, deletions and acceptance of marked images. Every write is checked
// in the file after reopening the database.
#include "albumfixture.h"

#include "db/app-settings.h"
#include "model/ktnote.h"
#include "sync/bk-job.h"

#include <QFileInfo>

using namespace alb;

namespace {

using vlmtest::waitForJobEnd;

// Builds a card around the item and blocks until its window is exposed, because the tests click
// real widgets by position and need them laid out and visible. A failure ends the program through
// qFatal; a QVERIFY here would merely leave the constructor and let the test go on with a hidden
// card. Where a test reopens the database, its Shown sits in an inner block, so the card drops its
// album and its reference to the item before the reopening.
struct Shown {
    explicit Shown(ktItem* item, int kind = 0) : card(item, kind)
    {
        card.show();
        if (!QTest::qWaitForWindowExposed(&card))
            qFatal("card not shown");
    }
    TestCard card;
    AlbumOfImages* album() { return card.album; }
    NoteImagesToolbar* bar() { return card.album->toolbar(); }
};

} // namespace

// QtTest calls the private slots by itself, so a new test has to be declared here. Their checks
// return from the function they stand in: one that fails inside the card's click or clickMark
// marks the test as failed, but the test body still runs on.
class TstAlbum : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. It undoes the support level of 1 that
    // syncInfo and the "support" row set and do not reset themselves.
    void init() { AppSettings::setSupportLevel(0); }
    // The markup owner outlives the locals of a test. Resetting it here rather than at the end of
    // the test bodies also covers a test that a failed check left early.
    void cleanup() { reset_markup_owner(); }
    void toolbarAndPreview();
    void browsingStopsAtBothEnds();
    void addRunsTheImportJob();
    void changeReplacesOrAppends();
    void removeShowsNeighbourAndEmptiesAlbum();
    void removeRefusedWhileJobRuns();
    void menuEntries_data();
    void menuEntries();
    void markupByStripAndMoveToNewAlbum();
    void moveInsideSameAlbum();
    void deleteMarked();
    void acceptMarkedFromOtherAlbum();
    void existingAlbumNotice();
    void syncInfo();
};

// Checks the toolbar's fixed parts first, then which album its buttons act on, and last how the
// album treats an image that is null or belongs to another item.
void TstAlbum::toolbarAndPreview()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 2);
    vlmtest::MessageCapture cap;
    {
        // No toolbar before the first showToolbar, and none without card.
        AlbumOfImages bare(nullptr);
        QVERIFY(!bare.toolbar());
        bare.showToolbar();
        QVERIFY(!bare.toolbar());
        QVERIFY(cap.contains(QStringLiteral("expected card")));
    }
    Shown s(t);
    QToolBar* tb = s.bar()->toolBar();
    QCOMPARE(tb->windowTitle(), QStringLiteral("Image Actions"));
    QStringList texts;
    for (QAction* a : tb->actions())
        texts << a->text();
    QCOMPARE(texts, QStringList({"Previous", "Next", "Add", "Change", "Remove", "..."}));
    // One connection for each of the six actions listed above; an action added to the toolbar
    // changes both expectations.
    QCOMPARE(s.bar()->connectionCount(), 6);
    auto* more = qobject_cast<QToolButton*>(tb->widgetForAction(s.bar()->moreAction()));
    QVERIFY(more);
    QCOMPARE(more->text(), QStringLiteral("..."));
    QCOMPARE(s.bar()->currentAlbum(), s.album());
    QCOMPARE(s.album()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(s.album()->preview()->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(s.album()->preview()->sizePolicy().verticalStretch(), 1);

    // Hiding must also disable the toolbar, and showing it again must bring back the same object.
    // Otherwise tb, taken before the hiding, would dangle or point to the wrong bar.
    s.album()->hideToolbar();
    QVERIFY(!tb->isVisible());
    QVERIFY(!tb->isEnabled());
    s.album()->showToolbar();
    QVERIFY(tb->isVisible());
    QCOMPARE(s.album()->toolbar()->toolBar(), tb);

    // Attached elsewhere, the buttons no longer reach this album.
    ktImageAttachment* first = imagesOf(t)[0];
    s.album()->showImage(first);
    // Detaching leaves the toolbar visible, so the click still lands on the button. The image
    // staying the same therefore shows that the button has no album to act on; after attaching
    // again, the same click moves from the first image to the second.
    s.bar()->attach(nullptr);
    QVERIFY(!s.bar()->currentAlbum());
    s.card.click(s.bar()->nextAction());
    QCOMPARE(s.album()->currentImage(), first);
    s.bar()->attach(s.album());
    s.card.click(s.bar()->nextAction());
    QCOMPARE(s.album()->currentImage(), imagesOf(t)[1]);

    // Drops the messages captured so far, so that the next check can only be met by the call that
    // follows. The null image is reported and the image shown before stays current.
    cap.clear();
    s.album()->showImage(nullptr);
    QVERIFY(cap.contains(QStringLiteral("expected image object")));
    QCOMPARE(s.album()->currentImage(), imagesOf(t)[1]);

    // An image that left the item is dropped by the validation.
    ktTopic* other = d.album(QStringLiteral("Other"), 1);
    // showImage has to take the foreign image for this check to pass: had it kept the second image
    // of "Trip", the validation would find that one in the item and leave it current.
    s.album()->showImage(imagesOf(other)[0]);
    s.album()->validateCurrentImage();
    QVERIFY(!s.album()->currentImage());
}

// Walks an album of three without wrapping round. By index: previous at 0 stays 0, two times next
// gives 2, a further next stays 2, and previous then gives 1, so the surplus click was not
// remembered.
void TstAlbum::browsingStopsAtBothEnds()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 3);
    Shown s(t);
    const QList<ktImageAttachment*> imgs = imagesOf(t);
    // Without an image shown the buttons do nothing.
    s.card.click(s.bar()->nextAction());
    QVERIFY(!s.album()->currentImage());
    s.album()->showImage(imgs[0]);
    s.card.click(s.bar()->previousAction());
    QCOMPARE(s.album()->currentImage(), imgs[0]);
    s.card.click(s.bar()->nextAction());
    s.card.click(s.bar()->nextAction());
    QCOMPARE(s.album()->currentImage(), imgs[2]);
    s.card.click(s.bar()->nextAction());
    QCOMPARE(s.album()->currentImage(), imgs[2]);
    s.card.click(s.bar()->previousAction());
    QCOMPARE(s.album()->currentImage(), imgs[1]);
}

// Adds two files to an album of one, then looks for three rows and three files after reopening.
// The names are read back from the table, not assumed, since the import need not keep the names of
// the source files.
void TstAlbum::addRunsTheImportJob()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 1);
    const int oid = t->id();
    const QString a = d.picture(QStringLiteral("new-a.png"), Qt::red);
    const QString b = d.picture(QStringLiteral("new-b.png"), Qt::green);
    vlmtest::ScriptedPrompter prompter;
    // The dialog for several files takes its answer as one text with a path on each line, so this
    // single answer selects both pictures.
    prompter.answerText(a + QLatin1Char('\n') + b);
    {
        Shown s(t);
        s.card.click(s.bar()->addAction());
        QCOMPARE(prompter.last().kind, QStringLiteral("file"));
        QCOMPARE(prompter.last().title, QStringLiteral("open-many"));
        QCOMPARE(prompter.last().text, QStringLiteral("Select one or more files to import"));
        QCOMPARE(prompter.last().entries,
                 QStringList({QDir::homePath(), QStringLiteral("Images (*.png *.xpm *.jpg *.bmp)")}));
        // The click returns before the import is done. After the job's end the comparison still
        // keeps the event loop running until the item holds 1 + 2 = 3 images, or times out.
        QVERIFY(waitForJobEnd());
        QTRY_COMPARE(imagesOf(t).size(), 3);
    }
    QVERIFY(prompter.problems().isEmpty());
    QVERIFY(d.db.reopen());
    const QStringList names = storedFileNames(oid);
    QCOMPARE(names.size(), 3);
    for (const QString& n : names)
        QVERIFY2(QFileInfo::exists(mediaFile(oid, n)), qPrintable(n));
}

// One button, two outcomes: with an image shown the chosen file takes its place, with none shown
// the file is appended. The id and the old name are copied first, as the checks after reopening go
// by them.
void TstAlbum::changeReplacesOrAppends()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 1);
    const int oid = t->id();
    const QString oldName = fileNames(t)[0];
    // The size differs on purpose from the 64 x 48 that picture() uses by default, so the final
    // size check can tell the new picture from the old one.
    const QString replacement = d.picture(QStringLiteral("replacement.png"), Qt::yellow, 80, 60);
    const QString appended = d.picture(QStringLiteral("appended.png"), Qt::cyan);
    at::RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    // The answers are used up in order: the first click on Change gets the replacement, the second
    // the file to append.
    prompter.answerText(replacement).answerText(appended);
    {
        Shown s(t);
        s.album()->showImage(imagesOf(t)[0]);
        const int tabsBefore = s.card.tabRebuilds;
        s.card.click(s.bar()->changeAction());
        QCOMPARE(prompter.last().kind, QStringLiteral("file"));
        QCOMPARE(fileNames(t).size(), 1);
        QVERIFY(fileNames(t)[0] != oldName);
        QVERIFY(s.card.tabRebuilds > tabsBefore);
        QCOMPARE(services.count(QStringLiteral("updateMainView(-1,0)")), 1);

        // Nothing shown: the file becomes a new image, shown.
        s.album()->clearImage();
        s.card.click(s.bar()->changeAction());
        QCOMPARE(fileNames(t).size(), 2);
        QCOMPARE(s.album()->currentImage(), imagesOf(t)[1]);
    }
    QVERIFY(d.db.reopen());
    const QStringList names = storedFileNames(oid);
    QCOMPARE(names.size(), 2);
    QVERIFY(!names.contains(oldName));
    QVERIFY(!QFileInfo::exists(mediaFile(oid, oldName)));
    // The stored names come in album order, so index 0 is the replaced image: it kept its place
    // and its file holds the new 80 x 60 picture.
    QCOMPARE(QImage(mediaFile(oid, names[0])).size(), QSize(80, 60));
    QVERIFY(QFileInfo::exists(mediaFile(oid, names[1])));
}

// Removes the images one after another, with the confirmation refused once and then given three
// times. Each step depends on the image the one before left current, so the order of the steps
// matters.
void TstAlbum::removeShowsNeighbourAndEmptiesAlbum()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 3);
    const int oid = t->id();
    const QStringList names = fileNames(t);
    at::RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    {
        // Kind 1 is what makes this the workspace card that the last removal below relies on; the
        // other tests use the default 0.
        Shown s(t, 1);
        const QList<ktImageAttachment*> imgs = imagesOf(t);
        // No: nothing goes.
        s.album()->showImage(imgs[2]);
        prompter.answer(dbp::Prompter::No);
        s.card.click(s.bar()->removeAction());
        QCOMPARE(prompter.last().title, QStringLiteral("Confirmation request"));
        QCOMPARE(prompter.last().text, QStringLiteral("Please confirm removing image."));
        QCOMPARE(prompter.last().defaultButton, int(dbp::Prompter::No));
        QCOMPARE(fileNames(t).size(), 3);

        // The last image goes: the one before it is shown.
        prompter.answer(dbp::Prompter::Yes);
        s.card.click(s.bar()->removeAction());
        // Of the names 0, 1, 2 the last is gone, leaving 0 and 1 with index 1 shown. After the
        // next removal only name 1 is left, which is what mid(1, 1) picks.
        QCOMPARE(fileNames(t), names.mid(0, 2));
        QCOMPARE(s.album()->currentImage(), imagesOf(t)[1]);
        // The first goes: the next takes its place.
        s.album()->showImage(imagesOf(t)[0]);
        prompter.answer(dbp::Prompter::Yes);
        s.card.click(s.bar()->removeAction());
        QCOMPARE(fileNames(t), names.mid(1, 1));
        QCOMPARE(s.album()->currentImage(), imagesOf(t)[0]);
        // The only image of a workspace card's album: the card shows the
        // item's note, the main view is rebuilt.
        prompter.answer(dbp::Prompter::Yes);
        s.card.click(s.bar()->removeAction());
        QVERIFY(fileNames(t).isEmpty());
        QVERIFY(!s.album()->currentImage());
        QVERIFY(s.card.shownNote);
        QCOMPARE(s.card.shownNote, t->firstComment());
        // The count covers the whole block: a single call after three removals means that the
        // first two did not rebuild the main view.
        QCOMPARE(services.count(QStringLiteral("updateMainView(-1,0)")), 1);
    }
    QVERIFY(prompter.problems().isEmpty());
    QVERIFY(d.db.reopen());
    QVERIFY(storedFileNames(oid).isEmpty());
    for (const QString& n : names)
        QVERIFY(!QFileInfo::exists(mediaFile(oid, n)));
}

// A running background job blocks the removal before the user is asked anything, hence no question
// is counted and the last prompt names the job.
void TstAlbum::removeRefusedWhileJobRuns()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 1);
    vlmtest::ScriptedPrompter prompter;
    Shown s(t);
    s.album()->showImage(imagesOf(t)[0]);
    QVERIFY(dbp::beginBKJob(QStringLiteral("Busy")));
    s.card.click(s.bar()->removeAction());
    // Ends the job before the checks. A failing check returns at once and would otherwise leave
    // the job open for the tests that follow.
    dbp::abandonBKJob();
    QCOMPARE(prompter.count(QStringLiteral("question")), 0);
    QVERIFY(prompter.last().text.contains(QStringLiteral("Backgound Job 'Busy")));
    QCOMPARE(fileNames(t).size(), 1);
}

// Each row gives the exact menu, order and separators included. The number in brackets follows the
// marks column, and the owner of the marks gets the move and delete entries while another album
// gets the accept entry.
void TstAlbum::menuEntries_data()
{
    QTest::addColumn<int>("support");
    QTest::addColumn<int>("who"); // 0 no owner, 1 this album owns, 2 another album owns
    QTest::addColumn<int>("marks");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("plain") << 0 << 0 << 0 << QStringList{"Turn ON Markup Mode"};
    QTest::newRow("support") << 1 << 0 << 0
                             << QStringList{"XR export", "-", "Turn ON Markup Mode", "Image Sync info"};
    QTest::newRow("owner without marks") << 0 << 1 << 0 << QStringList{"Turn OFF Markup Mode"};
    QTest::newRow("owner with marks")
        << 0 << 1 << 2
        << QStringList{"Turn OFF Markup Mode", "-", "Move marked [2] to New Position in same album",
                       "Move marked [2] to New Album", "Move marked [2] to existing Album or Note",
                       "Delete marked items [2]"};
    QTest::newRow("other owner with marks")
        << 0 << 2 << 3 << QStringList{"Turn ON Markup Mode", "-", "Accept marked-up - [3] images"};
}

// Sets up the markup state directly in the model, without the strip, and compares the menu of
// "Trip" with the row. Both albums have three images, so a row may ask for three marks at most.
void TstAlbum::menuEntries()
{
    QFETCH(int, support);
    QFETCH(int, who);
    QFETCH(int, marks);
    QFETCH(QStringList, entries);
    AppSettings::setSupportLevel(support);
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 3);
    ktTopic* other = d.album(QStringLiteral("Other"), 3);
    ktTopic* owner = who == 1 ? t : (who == 2 ? other : nullptr);
    if (owner) {
        set_markup_owner(owner);
        for (int i = 0; i < marks; ++i)
            imagesOf(owner)[i]->setMarked(true);
    }
    Shown s(t);
    QStringList seen;
    // The choice has to be prepared before the click that opens the menu; the entries seen are
    // then ready once the click returns.
    chooseMenuEntry(QString(), &seen);
    s.card.click(s.bar()->moreAction());
    QCOMPARE(seen, entries);
}

// Takes two images through the whole path: markup mode from the menu, marks from the strip, the
// name from the prompt, then the new album as read back from the file.
void TstAlbum::markupByStripAndMoveToNewAlbum()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 4);
    // These two topics take the first names a proposal would try. "trip[2]" differs in letter
    // case, so a comparison that minds the case would propose "Trip[2]" instead of "Trip[3]".
    d.db.add(QStringLiteral("Trip[1]"));
    d.db.add(QStringLiteral("trip[2]"));
    const int oid = t->id();
    const QStringList names = fileNames(t);
    at::RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    prompter.answerText(QStringLiteral("Trip - best"));
    {
        Shown s(t);
        s.album()->showImage(imagesOf(t)[0]);
        // Marks only count in markup mode.
        s.card.clickMark(imagesOf(t)[1]);
        QVERIFY(!imagesOf(t)[1]->isMarked());

        chooseMenuEntry(QStringLiteral("Turn ON Markup Mode"));
        s.card.click(s.bar()->moreAction());
        QCOMPARE(markup_owner(), t);
        QVERIFY(s.card.tabViews > 0);
        s.card.clickMark(imagesOf(t)[1]);
        s.card.clickMark(imagesOf(t)[3]);
        QVERIFY(imagesOf(t)[1]->isMarked());
        QVERIFY(imagesOf(t)[3]->isMarked());

        chooseMenuEntry(QStringLiteral("Move marked [2] to New Album"));
        s.card.click(s.bar()->moreAction());
        QCOMPARE(prompter.last().kind, QStringLiteral("edit"));
        QCOMPARE(prompter.last().text, QStringLiteral("Please give a name for a new album for selected 2 images"));
        // The proposal skips the titles in use (letter case ignored).
        QCOMPARE(prompter.last().entries, QStringList{QStringLiteral("Trip[3]")});
        QVERIFY(prompter.last().selectAll);
        QCOMPARE(fileNames(t), QStringList({names[0], names[2]}));
    }
    QVERIFY(prompter.problems().isEmpty());
    QVERIFY(d.db.reopen());
    ktTopic* root = d.db.root();
    QStringList titles;
    for (snc::cit* c : root->children())
        titles << static_cast<ktItem*>(c)->title();
    // The new album comes directly after the one its images came from, not at the end of the list.
    QCOMPARE(titles, QStringList({"Trip", "Trip - best", "Trip[1]", "trip[2]"}));
    ktTopic* moved = at::findTopic(QStringLiteral("Trip - best"));
    QVERIFY(moved);
    QCOMPARE(storedFileNames(oid).size(), 2);
    const QStringList movedNames = storedFileNames(moved->id());
    QCOMPARE(movedNames.size(), 2);
    // The files must lie under the new owner's id: a move that changed the rows alone would fail
    // here.
    for (const QString& n : movedNames)
        QVERIFY(QFileInfo::exists(mediaFile(moved->id(), n)));
    QVERIFY(moved->firstComment());
}

// The marked images go in front of the one shown, in their old order. With 2 and 3 marked and 0
// shown, 0 1 2 3 becomes 2 3 0 1, first in the model and then in the stored rows.
void TstAlbum::moveInsideSameAlbum()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 4);
    const int oid = t->id();
    const QStringList names = fileNames(t);
    vlmtest::ScriptedPrompter prompter;
    {
        Shown s(t);
        set_markup_owner(t);
        s.card.updateTabView();
        s.card.clickMark(imagesOf(t)[2]);
        s.card.clickMark(imagesOf(t)[3]);
        s.album()->showImage(imagesOf(t)[0]);
        chooseMenuEntry(QStringLiteral("Move marked [2] to New Position in same album"));
        s.card.click(s.bar()->moreAction());
        QCOMPARE(fileNames(t), QStringList({names[2], names[3], names[0], names[1]}));
    }
    QVERIFY(d.db.reopen());
    QCOMPARE(storedFileNames(oid), QStringList({names[2], names[3], names[0], names[1]}));
}

// Marks the whole album, so the deletion also takes the image being shown and the album must end
// without a current one. One confirmation covers the three images.
void TstAlbum::deleteMarked()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 3);
    const int oid = t->id();
    const QStringList names = fileNames(t);
    at::RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Yes);
    {
        Shown s(t);
        set_markup_owner(t);
        for (ktImageAttachment* i : imagesOf(t))
            s.card.clickMark(i);
        s.album()->showImage(imagesOf(t)[1]);
        chooseMenuEntry(QStringLiteral("Delete marked items [3]"));
        s.card.click(s.bar()->moreAction());
        QCOMPARE(prompter.last().text, QStringLiteral("Please confirm deleting 3 images from selected album"));
        QVERIFY(fileNames(t).isEmpty());
        QVERIFY(!s.album()->currentImage());
        QCOMPARE(services.count(QStringLiteral("updateMainView(-1,0)")), 1);
    }
    QVERIFY(d.db.reopen());
    QVERIFY(storedFileNames(oid).isEmpty());
    for (const QString& n : names) {
        // Counts rows by file name whatever their owner, so it also notices a row that was
        // detached from the topic instead of deleted.
        QCOMPARE(imageRowCount(n), 0);
        QVERIFY(!QFileInfo::exists(mediaFile(oid, n)));
    }
}

// Uses two cards at once: one marks images in its own album, the other takes them over. Of three
// and one images, two move, leaving one and three.
void TstAlbum::acceptMarkedFromOtherAlbum()
{
    AlbumDb d;
    ktTopic* from = d.album(QStringLiteral("Source"), 3);
    ktTopic* to = d.album(QStringLiteral("Target"), 1);
    const int fromId = from->id(), toId = to->id();
    const QStringList names = fileNames(from);
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Yes);
    {
        Shown source(from);
        chooseMenuEntry(QStringLiteral("Turn ON Markup Mode"));
        source.card.click(source.bar()->moreAction());
        source.card.clickMark(imagesOf(from)[0]);
        source.card.clickMark(imagesOf(from)[2]);

        // The owner itself may not accept its own marks.
        vlmtest::MessageCapture cap;
        // Called directly because the menu of the marks' owner has no accept entry. The refusal is
        // an error box, and the Yes prepared above is left for the confirmation of the real move.
        source.album()->addMarked();
        QVERIFY(cap.contains(QStringLiteral(
            "Selected item is already owner of marked images. Can not move [2] marked to the same object.")));
        QCOMPARE(prompter.last().kind, QStringLiteral("error"));

        Shown target(to);
        chooseMenuEntry(QStringLiteral("Accept marked-up - [2] images"));
        target.card.click(target.bar()->moreAction());
        QCOMPARE(prompter.last().text, QStringLiteral("Please comfirm moving 2 image(s) from 'Source' to this album"));
        QCOMPARE(fileNames(to).size(), 3);
        QCOMPARE(fileNames(from), QStringList({names[1]}));

        // Nothing marked any more: the error box of an empty list.
        cap.clear();
        // The move used up the marks, so a second call finds an empty list. This is a direct call
        // too, since the menu offers the entry with a count of marks.
        target.album()->addMarked();
        QVERIFY(cap.contains(QStringLiteral("No items in markup list.")));
    }
    QVERIFY(d.db.reopen());
    QCOMPARE(storedFileNames(fromId), QStringList({names[1]}));
    const QStringList moved = storedFileNames(toId);
    QCOMPARE(moved.size(), 3);
    for (const QString& n : moved)
        QVERIFY(QFileInfo::exists(mediaFile(toId, n)));
}

// Choosing an existing album moves nothing yet: the user gets a notice and the main view is called
// up, while the mark and markup mode stay until they are turned off.
void TstAlbum::existingAlbumNotice()
{
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 2);
    at::RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    Shown s(t);
    set_markup_owner(t);
    s.card.clickMark(imagesOf(t)[0]);
    chooseMenuEntry(QStringLiteral("Move marked [1] to existing Album or Note"));
    s.card.click(s.bar()->moreAction());
    QCOMPARE(prompter.last().text,
             QStringLiteral("Ready to move [1] marked images. Press 'OK' ot activate Outline. You will have to select "
                            "new note or album and apply 'Edit|Accept Marked' menu command there."));
    QCOMPARE(services.calls.last(), QStringLiteral("updateMainView(1,0)"));
    // Markup mode off again from the menu clears the marks.
    chooseMenuEntry(QStringLiteral("Turn OFF Markup Mode"));
    s.card.click(s.bar()->moreAction());
    QVERIFY(!markup_owner());
    QVERIFY(!imagesOf(t)[0]->isMarked());
}

// Raises the support level, as the menu has this entry only then. The expected text is put
// together from the shown image's own values, so it holds whatever id, name and path the image was
// given.
void TstAlbum::syncInfo()
{
    AppSettings::setSupportLevel(1);
    AlbumDb d;
    ktTopic* t = d.album(QStringLiteral("Trip"), 1);
    vlmtest::ScriptedPrompter prompter;
    Shown s(t);
    ktImageAttachment* img = imagesOf(t)[0];
    s.album()->showImage(img);
    chooseMenuEntry(QStringLiteral("Image Sync info"));
    s.card.click(s.bar()->moreAction());
    QCOMPARE(prompter.last().text, img->toDebugString(QString()) + QStringLiteral("\nfile-name:  ") + img->fileName()
                                       + QStringLiteral("\nsource-ref: ") + img->sourceRef()
                                       + QStringLiteral("\nmp-path:    ") + img->imageFilePath());
}

// Supplies the main function with a QApplication, which the widgets need. The moc include must
// stay, because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstAlbum)
#include "tst_album.moc"
