// Cards: choosing the view of an item, the header, popup cards and their
// stored ids and geometry, the workspace grid and its stored layout, and
// the main window's note view.
#include "editorsfixture.h"
#include "refs.h"
#include "testsupport.h"

#include "db-dump.h"
#include "faults.h"

#include "editors/card-header.h"
#include "editors/title-form.h"
#include <QPlainTextEdit>

#include "app/image-preview.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "frame/fonts.h"
#include "editors/AlbumOfComments.h"
#include "editors/note-edit.h"
#include "scene/tab-control.h"
#include "window/main-note-view.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolBar>
#include <QtTest>

using namespace et;

namespace {

int configInt(const QString& name)
{
    return DbConfig::intValue(DbConfig::dataConnection(), name, -100);
}

class NoteHost : public MainNoteHost {
public:
    void showNotePolicy() override { ++policySwitches; }
    int policySwitches = 0;
};

} // namespace

class TestCards : public QObject {
    Q_OBJECT
private slots:
    void init() { AppSettings::setMainEditToolbar(true); }

    // setItem shows the note when it has text, else the album when there
    // are images, else a note made empty.
    void setItemChoosesTheView_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("mode");
        QTest::newRow("note with text and images") << "words" << 2 << int(CardHolder::vm_NOTE);
        QTest::newRow("empty note and images") << "" << 2 << int(CardHolder::vm_ALBUM);
        QTest::newRow("no note, one image") << QString() << 1 << int(CardHolder::vm_ALBUM);
        QTest::newRow("no note, no image") << QString() << 0 << int(CardHolder::vm_NOTE);
    }
    void setItemChoosesTheView()
    {
        QFETCH(QString, text);
        QFETCH(int, images);
        QFETCH(int, mode);
        Editors e;
        ktTopic* t = e.db.add(QStringLiteral("Item"));
        if (!text.isNull()) {
            auto* note = new ktComment(text.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(text), text);
            t->addComment(note);
            VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        }
        QList<ktImageAttachment*> added;
        for (int i = 0; i < images; ++i)
            added << e.addImage(t, QStringLiteral("p%1.png").arg(i));
        CardHolder card(&e.window);
        card.setOptionsTabVisible(true);
        card.show();
        card.setItem(t);
        QCOMPARE(card.viewMode(), mode);
        QCOMPARE(card.item(), static_cast<ktItem*>(t));
        QVERIFY(card.currentPart()->isVisibleTo(&card));
        QCOMPARE(card.optionTabs()->currentTab()->id, mode);
        if (mode == CardHolder::vm_ALBUM)
            QCOMPARE(card.preview()->image(), added.first());
        QVERIFY(t->firstComment());
        // The image strip shows only with images.
        QCOMPARE(card.tabFrame()->isEnabledTo(card.tabFrame()->parentWidget()), images > 0);
        // The same item again changes nothing.
        card.setItem(t);
        QCOMPARE(card.viewMode(), mode);
        card.setItem(nullptr);
        QVERIFY(!card.item());
        QCOMPARE(card.viewMode(), mode);
    }

    // The view tabs switch the part; the same tab again changes nothing;
    // the album of an item without images is empty.
    void viewTabs()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Tabs"), QStringLiteral("note text"));
        CardHolder card(&e.window);
        card.setOptionsTabVisible(true);
        card.show();
        card.setItem(t);
        QCOMPARE(card.viewMode(), int(CardHolder::vm_NOTE));
        emit card.optionTabs()->tabSelected(CardHolder::vm_NOTE);
        QCOMPARE(card.viewMode(), int(CardHolder::vm_NOTE));
        emit card.optionTabs()->tabSelected(CardHolder::vm_ALBUM);
        QCOMPARE(card.viewMode(), int(CardHolder::vm_ALBUM));
        QVERIFY(!card.preview()->image());
        QVERIFY(card.preview()->isVisibleTo(&card));
        QVERIFY(!card.noteEditor()->isVisibleTo(&card));
        emit card.optionTabs()->tabSelected(CardHolder::vm_TITLE);
        QCOMPARE(card.titleForm()->titleEdit()->toPlainText(), QStringLiteral("Tabs"));
        QCOMPARE(card.titleForm()->item(), static_cast<ktItem*>(t));
        QVERIFY(card.titleForm()->isVisibleTo(&card));
        vlmtest::MessageCapture log;
        emit card.optionTabs()->tabSelected(7);
        QVERIFY(log.contains(QStringLiteral("NA")));
        // The strip's tag entry runs the outline window's tag command.
        emit card.optionTabs()->optTabSelected(1);
        QVERIFY(e.services.calls.contains(QStringLiteral("invokeSlot(toggleNotesTags)")));
    }

    void showChecks()
    {
        Editors e;
        CardHolder card(&e.window);
        vlmtest::MessageCapture log;
        card.showComment(nullptr);
        card.showImage(nullptr, nullptr);
        card.showTopic(nullptr);
        QCOMPARE(log.errors().size(), 3);
        QVERIFY(log.errors().at(0).endsWith(QStringLiteral("expected comment")));
        QVERIFY(log.errors().at(1).endsWith(QStringLiteral("expected note")));
        QVERIFY(log.errors().at(2).endsWith(QStringLiteral("expected topic")));
        QCOMPARE(card.viewMode(), int(CardHolder::vm_NONE));
    }

    // The header's title: bare with one image, "[3]" in front with three;
    // the active header is filled with the selection colour.
    void headerText_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "Pictures";
        QTest::newRow("one") << 1 << "Pictures";
        QTest::newRow("three") << 3 << "[3]Pictures";
    }
    void headerText()
    {
        QFETCH(int, images);
        QFETCH(QString, text);
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Pictures"), QStringLiteral("x"));
        for (int i = 0; i < images; ++i)
            e.addImage(t, QStringLiteral("h%1.png").arg(i));
        WspaceCardsLayout layout;
        layout.resize(400, 300);
        layout.show();
        CardHolder* card = layout.currentCard();
        QCOMPARE(card->header()->headerText(), QStringLiteral("-----"));
        card->setItem(t);
        QCOMPARE(card->header()->headerText(), text);
        QVERIFY(card->header()->isActive());
        QImage img(card->header()->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        card->header()->render(&img);
        const int h = card->header()->height();
        QCOMPARE(img.pixelColor(h + 4, 1), QColor(182, 189, 210));
        QCOMPARE(card->header()->hitZone(QPoint(2, 5)), 1);
        QCOMPARE(card->header()->hitZone(QPoint(card->header()->width() - 3, 5)), 3);
        QCOMPARE(card->header()->hitZone(QPoint(card->header()->width() / 2, 5)), 4);
    }

    // A title too long for the header is one line that ends in "…" where
    // the text area ends (not a line cut at a word, the rest hidden).
    void headerElidesALongTitle()
    {
        Editors e;
        const QString title =
            QStringLiteral("Velmora keeps every topic of a long outline with its notes pictures and tasks");
        ktTopic* t = e.topicWithNote(title, QStringLiteral("x"));
        WspaceCardsLayout layout;
        layout.resize(400, 300);
        layout.show();
        CardHolder* card = layout.currentCard();
        card->setItem(t);
        CardHolder::Header* header = card->header();
        QVERIFY(header->isActive());
        const QColor fill(182, 189, 210);
        QImage img(header->size(), QImage::Format_ARGB32);
        img.fill(fill);
        header->render(&img);
        const int h = header->height();
        const QRect area(h + 2, 0, header->width() - (h + 2) - 2 * h, h);
        const QFontMetricsF fm(*dbp::title_font(), &img);
        QVERIFY(fm.horizontalAdvance(title) > area.width());
        const QString shown = fm.elidedText(title, Qt::ElideRight, area.width());
        QVERIFY(shown.endsWith(QChar(0x2026)));
        int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if ((img.pixel(x, y) & 0xffffff) != (fill.rgb() & 0xffffff)) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                    top = qMin(top, y);
                    bottom = qMax(bottom, y);
                }
        QVERIFY(right >= 0);
        // The ink of "…" stops short of its advance by its right bearing.
        const double end = area.left() + fm.horizontalAdvance(shown) - fm.rightBearing(QChar(0x2026));
        QVERIFY2(qAbs(right - end) <= 3, qPrintable(QStringLiteral("ink ends %1, text %2").arg(right).arg(end)));
        QVERIFY2(bottom - top < fm.lineSpacing(), qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
    }

    // Opening a popup twice shows the same card; five cards save five ids
    // and -1 after them, close, and keep their geometry in their items.
    void popupCards()
    {
        Editors e;
        QList<ktTopic*> topics;
        for (int i = 0; i < 5; ++i)
            topics << e.topicWithNote(QStringLiteral("Pop %1").arg(i), QStringLiteral("text %1").arg(i));
        CardHolder::openPopup(topics.first());
        CardHolder::openPopup(topics.first());
        QCOMPARE(CardHolder::popupCards().size(), 1);
        QCOMPARE(CardHolder::currentPopupCard(), CardHolder::popupCards().first());
        for (int i = 1; i < 5; ++i)
            CardHolder::openPopup(topics.at(i));
        QCOMPARE(CardHolder::popupCards().size(), 5);
        QList<QRect> places;
        for (int i = 0; i < 5; ++i) {
            CardHolder* c = CardHolder::popupCards().at(i);
            QCOMPARE(c->kind(), int(CardHolder::ck_POPUP));
            QCOMPARE(c->viewMode(), int(CardHolder::vm_NOTE));
            QVERIFY(c->windowFlags() & Qt::Tool);
            QVERIFY(c->optionFrame() && c->optionFrame()->isVisible());
            c->setGeometry(40 + 10 * i, 50 + 10 * i, 300 + i, 200 + i);
            places << c->geometry();
        }
        vlmtest::MessageCapture log;
        CardHolder::checkNoPopups();
        QVERIFY(log.contains(QStringLiteral("no popup cards expected")));
        CardHolder::savePopupCards();
        QVERIFY(CardHolder::popupCards().isEmpty());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(configInt(QStringLiteral("popup-id-%1").arg(i)), topics.at(i)->id());
        for (int i = 5; i < 8; ++i)
            QCOMPARE(configInt(QStringLiteral("popup-id-%1").arg(i)), -1);
        QList<int> ids;
        for (ktTopic* t : topics)
            ids << t->id();
        QVERIFY(e.db.reopen());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(dbp::topicByOid(ids.at(i))->cardGeometry(), places.at(i));
    }

    // Header zones: the pin of a workspace card opens the item's popup; the
    // pen of a popup opens its note in the main window and closes the
    // popup; the right square of a popup closes it.
    void headerZones()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Zones"), QStringLiteral("note text"));
        WspaceCardsLayout layout;
        layout.resize(500, 300);
        layout.show();
        layout.showItem(static_cast<ktItem*>(t));
        CardHolder* card = layout.currentCard();
        QTest::mouseClick(card->header(), Qt::LeftButton, {}, QPoint(3, 5));
        QCOMPARE(CardHolder::popupCards().size(), 1);
        QPointer<CardHolder> popup = CardHolder::popupCards().first();
        popup->activate();
        QVERIFY(popup->header()->isActive());
        // The pin of a popup is its pen: the note goes to the main window.
        QTest::mouseClick(popup->header(), Qt::LeftButton, {}, QPoint(3, 5));
        QVERIFY(e.services.calls.contains(QStringLiteral("openItem(Zones,1)")));
        QTRY_VERIFY(!popup);
        CardHolder::openPopup(t);
        popup = CardHolder::popupCards().first();
        popup->activate();
        QTest::mouseClick(popup->header(), Qt::LeftButton, {}, QPoint(popup->header()->width() - 3, 5));
        QTRY_VERIFY(!popup);
        QVERIFY(CardHolder::popupCards().isEmpty());
    }

    // The side tabs of a popup card: the view tabs from the top, the
    // options of "Text" at the bottom. However short the card is made, no
    // two of them share a place ("Images" was drawn over "Tags.."), each
    // is as long as its label in the font it is painted with, and all of
    // them lie in the strip's visible part.
    void popupSideTabsApart_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("its default size") << 0;
        QTest::newRow("made short") << 120;
    }
    void popupSideTabsApart()
    {
        QFETCH(int, height);
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Tabs"), QStringLiteral("text"));
        CardHolder::openPopup(t);
        QPointer<CardHolder> popup = CardHolder::popupCards().value(0);
        QVERIFY(popup);
        if (height > 0)
            popup->resize(popup->width(), height);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        TabControl* strip = popup->optionTabs();
        QVERIFY(strip && strip->isVisible());
        QWidget* viewport = strip->view()->viewport();
        // The option tabs go to the bottom once the strip has its size.
        auto rectOf = [strip](TabControl::tab* tab) {
            TabG* g = strip->tabItem(tab);
            return g ? strip->view()->viewportTransform().mapRect(g->sceneBoundingRect()) : QRectF();
        };
        TabControl::tab* images = strip->findMainTab(CardHolder::vm_ALBUM);
        QVERIFY(images);
        QTRY_VERIFY(rectOf(strip->optionTabs().last()).bottom() >= viewport->height() - 2);
        QList<TabControl::tab*> all = strip->mainTabs();
        for (TabControl::tab* option : strip->optionTabs())
            if (strip->tabItem(option)->isVisible())
                all << option;
        QCOMPARE(all.size(), 4);
        QStringList labels;
        for (TabControl::tab* tab : all) {
            labels << tab->label;
            const QRectF r = rectOf(tab);
            const int room = dbp::text_width(tab->label, dbp::main_font()) + (tab->icon.isNull() ? 0 : 23);
            QVERIFY2(r.height() >= room, qPrintable(tab->label));
            QVERIFY2(QRectF(viewport->rect()).contains(r), qPrintable(tab->label));
            for (TabControl::tab* other : all)
                if (other != tab)
                    QVERIFY2(!r.intersects(rectOf(other)), qPrintable(tab->label + QLatin1String(" / ") + other->label));
        }
        QCOMPARE(labels, (QStringList{"Text", "Images", "Tags..", "Add Word"}));
        QVERIFY(rectOf(images).bottom() < rectOf(strip->optionTabs().first()).top());
        popup->close();
        QTRY_VERIFY(!popup);
    }

    // The pen of a popup in the note view hands the note on to the main
    // window with its text and scroll place saved.
    void popupPenSavesTheNote()
    {
        Editors e;
        QStringList lines;
        for (int i = 0; i < 80; ++i)
            lines << QStringLiteral("line %1").arg(i);
        ktTopic* t = e.topicWithNote(QStringLiteral("Pen"), lines.join(QLatin1Char('\n')));
        CardHolder::openPopup(t);
        QPointer<CardHolder> popup = CardHolder::popupCards().first();
        popup->resize(300, 200);
        popup->activate();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QCOMPARE(popup->viewMode(), int(CardHolder::vm_NOTE));
        ktComment* note = t->firstComment();
        NoteEdit* edit = popup->noteEdit();
        QTRY_VERIFY(edit->verticalScrollBar()->maximum() > 0);
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, QStringLiteral(" end"));
        edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum() / 2);
        const int scrolled = edit->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        QTest::mouseClick(popup->header(), Qt::LeftButton, {}, QPoint(3, 5));
        QVERIFY(e.services.calls.contains(QStringLiteral("openItem(Pen,1)")));
        QTRY_VERIFY(!popup);
        QCOMPARE(note->scrollValue(), scrolled);
        QVERIFY(e.storedPlain(t->id()).endsWith(QStringLiteral("line 79 end")));
    }

    // A header whose item holds no note draws no title; painting makes no
    // note, even for an item that could take one by now.
    void headerWithoutNote()
    {
        Editors e;
        struct NoNotes : public ktTopic {
            NoNotes() : ktTopic(QStringLiteral("No notes")) {}
            bool canAcceptComment(const snc::comment*) const override { return accepts; }
            bool accepts = false;
        };
        vlmtest::Ref<NoNotes> item(new NoNotes);
        WspaceCardsLayout layout;
        layout.resize(400, 300);
        layout.show();
        CardHolder* card = layout.currentCard();
        vlmtest::MessageCapture log;
        card->showImage(item, nullptr);
        QCOMPARE(card->item(), static_cast<ktItem*>(item.get()));
        QVERIFY(card->header()->isActive());
        log.clear();
        QImage img(card->header()->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        // Only what the header paints itself, no window background.
        card->header()->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY(log.errors().join(QLatin1Char('\n')).contains(QStringLiteral(":expected comment")));
        // Nothing more: no active fill, no text.
        QImage blank(img.size(), QImage::Format_ARGB32);
        blank.fill(Qt::white);
        QCOMPARE(img, blank);

        item->accepts = true;
        log.clear();
        img.fill(Qt::white);
        card->header()->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY(item->comments().empty());
        QVERIFY(log.errors().join(QLatin1Char('\n')).contains(QStringLiteral(":expected comment")));
        QCOMPARE(img, blank);
        card->releaseItem();
    }

    // Closing the cards of an item closes its popup and empties the
    // workspace cards that show it.
    void closeCardsOfItem()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Gone"), QStringLiteral("x"));
        ktTopic* other = e.topicWithNote(QStringLiteral("Stays"), QStringLiteral("y"));
        WspaceCardsLayout layout;
        layout.setLayoutType(2);
        layout.cards().at(0)->setItem(t);
        layout.cards().at(1)->setItem(other);
        CardHolder::openPopup(t);
        QPointer<CardHolder> popup = CardHolder::popupCards().first();
        CardHolder::closeCardsOfItem(t);
        QTRY_VERIFY(!popup);
        QVERIFY(!layout.cards().at(0)->item());
        QCOMPARE(layout.cards().at(1)->item(), static_cast<ktItem*>(other));
        QCOMPARE(layout.cards().at(0)->viewMode(), int(CardHolder::vm_NOTE));
    }

    // The word under the cursor and the proposed context: the next word
    // made of letters, then the rest of its line.
    void wordUnderCursor()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Words"), QStringLiteral("alpha b2c delta rest of line\nnext"));
        CardHolder card(&e.window);
        card.showComment(t->firstComment());
        QString word, proposal;
        card.wordProposal(word, proposal);
        QCOMPARE(word, QStringLiteral("alpha"));
        QCOMPARE(proposal, QStringLiteral("delta delta rest of line"));
        QStringList asked;
        CardHolder::setNewWordDialog([&](const QString& w, const QString& c) {
            asked << w << c;
            return 2;
        });
        card.setOptionsTabVisible(true);
        emit card.optionTabs()->optTabSelected(2);
        CardHolder::setNewWordDialog({});
        QCOMPARE(asked, (QStringList{QStringLiteral("alpha"), QStringLiteral("delta delta rest of line")}));
        QVERIFY(e.services.calls.contains(QStringLiteral("invokeSlot(toggleKeywords)")));
    }

    // --- workspace layouts ---

    // Each type places its cards in the grid as listed.
    void layoutGrid_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("cells");
        QTest::newRow("0") << 0 << "0,0,1,1";
        QTest::newRow("1") << 1 << "0,0,1,1 1,0,1,1";
        QTest::newRow("2") << 2 << "0,0,1,1 0,1,1,1";
        QTest::newRow("3") << 3 << "0,0,1,2 1,0,1,1 1,1,1,1";
        QTest::newRow("4") << 4 << "0,0,1,1 0,1,1,1 1,0,1,2";
        QTest::newRow("5") << 5 << "0,0,1,1 0,1,1,1 1,0,1,1 1,1,1,1";
    }
    void layoutGrid()
    {
        QFETCH(int, type);
        QFETCH(QString, cells);
        Editors e;
        WspaceCardsLayout layout;
        layout.show();
        layout.setLayoutType(5);
        layout.setLayoutType(type);
        auto* grid = qobject_cast<QGridLayout*>(layout.layout());
        QVERIFY(grid);
        QStringList got;
        for (CardHolder* c : layout.cards()) {
            const int index = grid->indexOf(c);
            if (index < 0)
                continue;
            int r, col, rs, cs;
            grid->getItemPosition(index, &r, &col, &rs, &cs);
            got << QStringLiteral("%1,%2,%3,%4").arg(r).arg(col).arg(rs).arg(cs);
        }
        QCOMPARE(got.join(QLatin1Char(' ')), cells);
        const int n = WspaceCardsLayout::cardCount(type);
        for (int i = 0; i < layout.cards().size(); ++i) {
            QCOMPARE(layout.cards().at(i)->isEnabled(), i < n);
            QCOMPARE(layout.cards().at(i)->isVisible(), i < n);
        }
    }

    void cardCounts()
    {
        const QList<int> counts{1, 2, 2, 3, 3, 4};
        for (int t = 0; t < 6; ++t)
            QCOMPARE(WspaceCardsLayout::cardCount(t), counts.at(t));
        vlmtest::MessageCapture log;
        QCOMPARE(WspaceCardsLayout::cardCount(6), 0);
        QVERIFY(log.errors().isEmpty());
        QCOMPARE(WspaceCardsLayout::cardCount(-1), 0);
        QVERIFY(log.contains(QStringLiteral("expected valid layout")));
    }

    // Type 4 with the current card fourth of four: the list turns by one,
    // the current card spans the lower row, the first card is last and
    // hidden.
    void rotationKeepsTheCurrentCardVisible()
    {
        Editors e;
        WspaceCardsLayout layout;
        layout.show();
        layout.setLayoutType(5);
        const QList<CardHolder*> before = layout.cards();
        layout.setCurrent(before.at(3));
        layout.setLayoutType(4);
        QCOMPARE(layout.cards(), (QList<CardHolder*>{before.at(1), before.at(2), before.at(3), before.at(0)}));
        auto* grid = qobject_cast<QGridLayout*>(layout.layout());
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(before.at(3)), &r, &c, &rs, &cs);
        QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({1, 0, 1, 2}));
        QVERIFY(!before.at(0)->isVisible());
        QVERIFY(!before.at(0)->isEnabled());
    }

    // A second card made for type 1 shows the first card's item; a click
    // on an inactive header makes its card current.
    void newCardsShowTheLastItem()
    {
        Editors e;
        ktTopic* t = e.topicWithNote(QStringLiteral("Shared"), QStringLiteral("x"));
        WspaceCardsLayout layout;
        layout.resize(500, 400);
        layout.show();
        layout.showItem(static_cast<ktItem*>(t));
        QCOMPARE(layout.cards().size(), 1);
        layout.setLayoutType(1);
        QCOMPARE(layout.cards().size(), 2);
        QCOMPARE(layout.cards().at(1)->item(), static_cast<ktItem*>(t));
        CardHolder* second = layout.cards().at(1);
        QVERIFY(!second->header()->isActive());
        QTest::mouseClick(second->header(), Qt::LeftButton, {}, QPoint(second->header()->width() / 2, 5));
        QCOMPARE(layout.currentCardIfAny(), second);
        QVERIFY(second->header()->isActive());
        // Workspace cards make their own toolbar when active.
        QVERIFY(second->noteEditor()->textToolbar());
        QVERIFY(second->noteSelectButton());
    }

    // The layout and the card items are stored per database and come back
    // with it; ids of cards without item are skipped.
    void storedLayout()
    {
        Editors e;
        ktTopic* a = e.topicWithNote(QStringLiteral("First"), QStringLiteral("a"));
        ktTopic* c = e.topicWithNote(QStringLiteral("Third"), QStringLiteral("c"));
        {
            WspaceCardsLayout layout;
            layout.setLayoutType(3);
            layout.cards().at(0)->setItem(a);
            layout.cards().at(2)->setItem(c);
            layout.saveCards();
        }
        QCOMPARE(configInt(QStringLiteral("nlayout")), 3);
        QCOMPARE(configInt(QStringLiteral("nlayout-id-0")), a->id());
        QCOMPARE(configInt(QStringLiteral("nlayout-id-1")), c->id());
        QCOMPARE(configInt(QStringLiteral("nlayout-id-2")), -1);
        QCOMPARE(configInt(QStringLiteral("nlayout-id-3")), -1);

        dbp::closeDataDB(false);
        WspaceCardsLayout layout;
        e.services.workspaceLayout = &layout;
        QVERIFY(dbp::openDBFile(e.db.path()));
        QVERIFY(e.services.calls.contains(QStringLiteral("attachGui")));
        QCOMPARE(layout.layoutType(), 3);
        QCOMPARE(layout.cards().size(), 3);
        QCOMPARE(layout.cards().at(0)->item()->title(), QStringLiteral("First"));
        QCOMPARE(layout.cards().at(1)->item()->title(), QStringLiteral("Third"));
        QVERIFY(!layout.cards().at(2)->item());
        e.services.workspaceLayout = nullptr;
    }

    // A stored type out of range restores nothing; the first card needed
    // comes in type 0.
    void storedLayoutOutOfRange()
    {
        Editors e;
        DbConfig::setNlayout(7);
        WspaceCardsLayout layout;
        layout.restoreCards();
        QVERIFY(layout.cards().isEmpty());
        QVERIFY(layout.currentCard());
        QCOMPARE(layout.cards().size(), 1);
        QCOMPARE(layout.layoutType(), 0);
    }

    // --- the main window's note view ---

    // Mode -1 with nothing shown: the album for an item with images, else
    // its note (made when missing); a card showing the title form opens
    // the title form.
    void openItemChoosesTheMode()
    {
        Editors e;
        NoteHost host;
        MainNoteView view(&e.window, &host);
        e.services.mainCard = view.mainCard();
        ktTopic* pictures = e.db.add(QStringLiteral("Pictures"));
        ktImageAttachment* first = e.addImage(pictures, QStringLiteral("one.png"));
        ktTopic* plain = e.db.add(QStringLiteral("Plain"));
        QVERIFY(!plain->firstComment());
        view.openItem(pictures, -1);
        QCOMPARE(view.mainCard()->viewMode(), int(CardHolder::vm_ALBUM));
        QCOMPARE(view.mainCard()->preview()->image(), first);
        QCOMPARE(e.window.windowTitle(), QStringLiteral("Pictures"));

        CardHolder fresh(&e.window);
        e.services.mainCard = &fresh;
        view.openItem(plain, -1);
        QCOMPARE(view.mainCard()->viewMode(), int(CardHolder::vm_NOTE));
        QVERIFY(plain->firstComment());
        QCOMPARE(e.window.windowTitle(), QStringLiteral("Plain"));

        e.services.mainCard = view.mainCard();
        view.showTopic(plain);
        view.openItem(pictures, -1);
        QCOMPARE(view.mainCard()->viewMode(), int(CardHolder::vm_TITLE));
        QCOMPARE(view.mainCard()->item(), static_cast<ktItem*>(pictures));
        QCOMPARE(host.policySwitches, 4);
        vlmtest::MessageCapture log;
        view.openItem(pictures, 9);
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().endsWith(QStringLiteral(":bad choice 9")));
    }

    // The note tab with nothing selected and the database root as the
    // outline root makes one "New Topic" each time.
    void openSelectedInNoteMakesANewTopic()
    {
        Editors e;
        NoteHost host;
        MainNoteView view(&e.window, &host);
        e.services.mainCard = view.mainCard();
        const int before = int(e.db.root()->children().size());
        view.openSelectedInNote();
        view.openSelectedInNote();
        QCOMPARE(int(e.db.root()->children().size()), before + 2);
        QCOMPARE(static_cast<ktItem*>(e.db.root()->children().back())->title(), QStringLiteral("New Topic"));
        QCOMPARE(view.mainCard()->viewMode(), int(CardHolder::vm_NOTE));
        QVERIFY(e.db.reopen());
        int made = 0;
        for (snc::cit* c : e.db.root()->children())
            made += static_cast<ktItem*>(c)->title() == QLatin1String("New Topic");
        QCOMPARE(made, 2);
    }

    // The new topic whose store the file refuses is not left in the outline
    // without its row; the user is told.
    void openSelectedInNoteRefused()
    {
        Editors e;
        vlmtest::ScriptedPrompter prompter;
        NoteHost host;
        MainNoteView view(&e.window, &host);
        e.services.mainCard = view.mainCard();
        const QStringList memory = vlmtest::dumpModel(*dbp::dataDB());
        const QStringList rows = vlmtest::dumpFile(e.db.path());
        {
            vlmtest::RefusedCommits refused(e.db.path());
            QVERIFY(refused.isHeld());
            view.openSelectedInNote();
        }
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);
        QCOMPARE(prompter.lastOwn().text, QStringLiteral("Failed to store the new topic."));
        QCOMPARE(vlmtest::dumpModel(*dbp::dataDB()), memory);
        QCOMPARE(vlmtest::dumpFile(e.db.path()), rows);
        QVERIFY(e.db.reopen());
        QCOMPARE(vlmtest::dumpModel(*dbp::dataDB()), memory);
    }

    // The new topic under the root when its siblings' keys are too close
    // (1, 2, 50000): the renumbered keys reach the file with it, so after a
    // restart the outline stands as it was shown.
    void openSelectedInNoteKeepsTheOrderShown()
    {
        Editors e;
        NoteHost host;
        MainNoteView view(&e.window, &host);
        e.services.mainCard = view.mainCard();
        e.db.add(QStringLiteral("a"));
        e.db.add(QStringLiteral("b"));
        e.db.add(QStringLiteral("c"));
        const auto titles = [&e] {
            QStringList out;
            for (snc::cit* c : e.db.root()->children())
                out << static_cast<ktItem*>(c)->title();
            return out;
        };
        int key = 0;
        for (snc::cit* c : e.db.root()->children()) {
            auto* item = static_cast<ktItem*>(c);
            item->setPindex(item->title() == QLatin1String("c") ? 50000 : ++key);
            VLM_STORED(item->ensurePersistant(0, ktItem::pf_ALL));
        }
        QVERIFY(e.db.reopen());
        const QStringList before = titles();
        QCOMPARE(before.mid(before.size() - 3), (QStringList{"a", "b", "c"}));
        view.openSelectedInNote();
        const QStringList shown = titles();
        QCOMPARE(shown, QStringList(before) << QStringLiteral("New Topic"));
        QVERIFY(e.db.reopen());
        QCOMPARE(titles(), shown);
    }

    // "main-edit-tbar" off: opening a note shows no edit toolbar and
    // unbinds a bound one.
    void editToolbarSetting()
    {
        Editors e;
        NoteHost host;
        MainNoteView view(&e.window, &host);
        e.services.mainCard = view.mainCard();
        e.window.show();
        ktTopic* t = e.topicWithNote(QStringLiteral("Bar"), QStringLiteral("text"));
        view.showComment(t->firstComment());
        QCOMPARE(view.noteTextToolbar()->currentEditor(), view.mainCard()->noteEditor());
        QVERIFY(view.noteToolbar()->isVisible());
        AppSettings::setMainEditToolbar(false);
        view.showComment(t->firstComment());
        QVERIFY(!view.noteTextToolbar()->currentEditor());
        QVERIFY(!view.noteToolbar()->isVisible());
        AppSettings::setMainEditToolbar(true);
        view.showComment(t->firstComment());
        QVERIFY(view.noteToolbar()->isVisible());
        view.hideEditToolbars();
        QVERIFY(!view.noteTextToolbar()->currentEditor());
        QVERIFY(!view.noteToolbar()->isVisible());
        e.window.hide();
    }
};

QTEST_MAIN(TestCards)
#include "tst_cards.moc"
