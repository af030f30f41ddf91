#pragma once
// The notes workspace's cards as the outline window's workspace sees them:
// the card grid implements it, the workspace holds it without owning it.

class QWidget;
class ktItem;
class ktTopic;

// The notes workspace's cards (the card grid of the outline window).
class WorkspaceCards {
public:
    virtual ~WorkspaceCards() = default;
    virtual QWidget* cardsWidget() = 0;
    // The item of the current card; null when it shows none.
    virtual ktItem* currentCardItem() = 0;
    // Shows the topic in the current card.
    virtual void showItem(ktTopic* topic) = 0;
};
