#pragma once
// The notes workspace of the outline window: up to four workspace cards in
// a grid of one of six layout types, with a current card. The layout type
// and the items of the cards are stored per database ("nlayout",
// "nlayout-id-%1"), so a database opens with the workspace it had.
// Cards are added when a layout needs more and never removed; those beyond
// the type's count are hidden and disabled. GUI thread only.

#include "editors/workspace-cards.h"

#include <QList>
#include <QWidget>

class CardHolder;
class ktItem;
class ktTopic;

class WspaceCardsLayout : public QWidget, public WorkspaceCards {
public:
    static constexpr int kMaxCards = 4;

    explicit WspaceCardsLayout(QWidget* parent = nullptr);
    ~WspaceCardsLayout() override;

    const QList<CardHolder*>& cards() const { return m_cards; }
    int layoutType() const { return m_type; }
    // The current card without making one; null when none.
    CardHolder* currentCardIfAny() const { return m_current; }
    void setCurrent(CardHolder* card) { m_current = card; }

    void setLayoutType(int type);
    // 1, 2, 2, 3, 3, 4 for types 0 to 5; 0 otherwise (-1: "expected valid
    // layout").
    static int cardCount(int type);
    void ensureCards(int n);
    // The current card; makes one card in type 0 when there is none.
    CardHolder* currentCard();
    void showItem(ktItem* item);
    void restoreCards();
    void saveCards();
    void clearCards();
    void clearItem(ktItem* item);
    void updateTabsOfItem(ktItem* item);

    // The live layouts (one per outline window).
    static QList<WspaceCardsLayout*> layouts();

    // WorkspaceCards
    QWidget* cardsWidget() override { return this; }
    ktItem* currentCardItem() override;
    void showItem(ktTopic* topic) override;

private:
    QList<CardHolder*> m_cards;
    int m_type = 0;
    CardHolder* m_current = nullptr;
};
