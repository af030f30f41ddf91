/*
 * Manages the cards of the notes workspace: it creates them on demand, arranges them in a grid and
 * saves or restores what they show. setLayoutType is the centre of this; it makes sure enough
 * cards exist, keeps the current card among the visible ones and hides the rest. The order of
 * m_cards decides both the grid cell and the order in which items are saved. Live layouts are also
 * kept in a list shared by the whole program.
 */
#include "editors/wspace-cards-layout.h"

#include "app/gui-helpers.h"
#include "db/db-config.h"
#include "db/persistence.h"
#include "editors/card-holder.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktitem.h"

#include <QGridLayout>

#define VLM_UNIT "CardHolder"

namespace {
QList<WspaceCardsLayout*> g_layouts;

struct Cell {
    int row, column, rowSpan, columnSpan;
};

// Grid cells of the cards of each layout type, in card order.
const QList<Cell>& cellsOf(int type)
{
    // Indexed by type. In type 3, for example, the first card spans both columns of the top row
    // and the other two share the row below.
    static const QList<Cell> cells[] = {
        {{0, 0, 1, 1}},
        {{0, 0, 1, 1}, {1, 0, 1, 1}},
        {{0, 0, 1, 1}, {0, 1, 1, 1}},
        {{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}},
        {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 2}},
        {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}},
    };
    static const QList<Cell> none;
    return type >= 0 && type <= 5 ? cells[type] : none;
}
} // namespace

WspaceCardsLayout::WspaceCardsLayout(QWidget* parent) : QWidget(parent)
{
    g_layouts << this;
}

WspaceCardsLayout::~WspaceCardsLayout()
{
    g_layouts.removeAll(this);
    m_current = nullptr;
    // The cards go with the widget; they must not reach back here meanwhile.
    const QList<CardHolder*> cards = m_cards;
    m_cards.clear();
    qDeleteAll(cards);
}

QList<WspaceCardsLayout*> WspaceCardsLayout::layouts()
{
    return g_layouts;
}

int WspaceCardsLayout::cardCount(int type)
{
    static const int counts[] = {1, 2, 2, 3, 3, 4};
    if (type == -1)
        VLM_FAIL(QStringLiteral("expected valid layout"));
    return type >= 0 && type <= 5 ? counts[type] : 0;
}

void WspaceCardsLayout::ensureCards(int n)
{
    // Read before the loop, so every card added in this call starts with the item of the card that
    // was last until now.
    ktItem* lastItem = m_cards.isEmpty() ? nullptr : m_cards.last()->item();
    while (m_cards.size() < n) {
        auto* card = new CardHolder(this);
        // Placing the card in a layout shows and enables it (setLayoutType).
        card->setEnabled(false);
        card->hide();
        m_cards << card;
        if (lastItem)
            card->setItem(lastItem);
    }
}

void WspaceCardsLayout::setLayoutType(int type)
{
    // A widget holds one layout at a time, so the old one must go before the new grid is
    // installed. Deleting a layout leaves its widgets alive.
    delete layout();
    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    const int n = cardCount(type);
    ensureCards(n);
    const int i = m_current ? m_cards.indexOf(m_current) : -1;
    // A current card beyond the visible range is rotated into the last visible place. With cards A
    // B C D, D current and n = 2, i is 3 and k is 2, giving C D A B with D in second place.
    const int k = i - n + 1;
    if (i > 0 && k > 0) {
        for (int j = 0; j < k; ++j)
            m_cards.append(m_cards.takeFirst());
    }
    const QList<Cell>& cells = cellsOf(type);
    for (int j = 0; j < cells.size() && j < m_cards.size(); ++j) {
        const Cell& c = cells.at(j);
        grid->addWidget(m_cards.at(j), c.row, c.column, c.rowSpan, c.columnSpan);
    }
    m_type = type;
    for (int j = 0; j < m_cards.size(); ++j) {
        CardHolder* card = m_cards.at(j);
        if (j < n) {
            if (!card->isEnabled()) {
                card->setEnabled(true);
                card->show();
            }
        } else if (card->isEnabled()) {
            card->setEnabled(false);
            card->hide();
        }
    }
}

CardHolder* WspaceCardsLayout::currentCard()
{
    if (m_cards.isEmpty()) {
        ensureCards(1);
        setLayoutType(0);
    }
    if (!m_current)
        m_current = m_cards.first();
    return m_current;
}

void WspaceCardsLayout::showItem(ktItem* item)
{
    currentCard()->setItem(item);
}

void WspaceCardsLayout::showItem(ktTopic* topic)
{
    // The cast selects the ktItem overload; without it this method would call itself without end.
    showItem(static_cast<ktItem*>(topic));
}

ktItem* WspaceCardsLayout::currentCardItem()
{
    return m_current ? m_current->item() : nullptr;
}

void WspaceCardsLayout::restoreCards()
{
    const int t = DbConfig::nlayout();
    if (t < 0 || t > 5)
        return;
    // Creates the cards that the loop below fills, so it has to come first.
    setLayoutType(t);
    int next = 0;
    for (int id : DbConfig::nlayoutIds()) {
        if (id == 0 || id == -1)
            continue;
        if (next >= m_cards.size())
            break;
        // next advances only when the topic is found, so an id without a topic leaves no gap: if
        // the second of three ids fails, the third goes to the second card.
        if (ktTopic* topic = dbp::topicByOid(id))
            m_cards.at(next++)->setItem(topic);
    }
}

void WspaceCardsLayout::saveCards()
{
    DbConfig::setNlayout(m_type);
    int slot = 0;
    // Items are packed into the first slots and the rest get -1, so an empty card between two
    // filled ones does not keep its place. Hidden cards are saved as well.
    for (int j = 0; j < m_cards.size() && j < kMaxCards; ++j)
        if (ktItem* item = m_cards.at(j)->item())
            DbConfig::setNlayoutId(slot++, item->id());
    while (slot < kMaxCards)
        DbConfig::setNlayoutId(slot++, -1);
}

void WspaceCardsLayout::clearCards()
{
    for (CardHolder* c : m_cards)
        c->releaseItem();
}

void WspaceCardsLayout::clearItem(ktItem* item)
{
    // No early exit, because several cards can show the same item, as ensureCards itself brings
    // about.
    for (CardHolder* c : m_cards)
        if (c->item() == item)
            c->releaseItem();
}

void WspaceCardsLayout::updateTabsOfItem(ktItem* item)
{
    for (CardHolder* c : m_cards)
        if (c->item() == item)
            c->updateTabs();
}
