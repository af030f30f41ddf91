#include "editors/card-holder.h"

#include "app/gui-helpers.h"
#include "app/image-preview.h"
#include "db/db-config.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote-doc.h"
#include "model/ktnote.h"
#include "scene/tab-control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#define VLM_UNIT "CardHolder"

namespace {
constexpr int kPopupIdSlots = 8;
} // namespace

CardHolder::CardHolder(QWidget* parent) : QWidget(parent)
{
    m_content = new QHBoxLayout;
    zero_layout_margins(m_content);
    m_noteEdit = new QTextEdit(this);
    m_noteEdit->setAcceptRichText(true);
    m_preview = new ImagePreview(this, this);
    m_titleView = new QLabel(this);
    m_titleView->setAlignment(Qt::AlignCenter);
    m_titleView->setWordWrap(true);
    if (const QFont* f = dbp::title_font())
        m_titleView->setFont(*f);
    auto* column = new QVBoxLayout(this);
    zero_layout_margins(column);
    column->addLayout(m_content);
    hideParts();
}

CardHolder::~CardHolder()
{
    releaseItem();
}

QWidget* CardHolder::currentPart() const
{
    switch (m_viewMode) {
    case vm_NOTE: return m_noteEdit;
    case vm_ALBUM: return m_preview;
    case vm_TITLE: return m_titleView;
    default: return nullptr;
    }
}

void CardHolder::hideParts()
{
    commitEdits();
    for (QWidget* part : {static_cast<QWidget*>(m_noteEdit), static_cast<QWidget*>(m_preview),
                          static_cast<QWidget*>(m_titleView), m_optionFrame}) {
        if (!part)
            continue;
        m_content->removeWidget(part);
        part->hide();
        part->setEnabled(false);
    }
    m_viewMode = vm_NONE;
}

void CardHolder::showPart(QWidget* part, int mode)
{
    if (m_viewMode != mode)
        hideParts();
    if (m_content->indexOf(part) < 0)
        m_content->addWidget(part);
    part->setEnabled(true);
    part->show();
    if (m_optionsVisible && m_optionFrame) {
        if (m_content->indexOf(m_optionFrame) < 0)
            m_content->addWidget(m_optionFrame);
        m_optionFrame->setEnabled(true);
        m_optionFrame->show();
    }
    m_viewMode = mode;
    if (m_optionTabs)
        m_optionTabs->selectTabById(mode);
}

void CardHolder::clearNote()
{
    if (!m_note)
        return;
    m_noteEdit->setDocument(nullptr);
    m_note->release();
    m_note = nullptr;
}

void CardHolder::loadItem(ktItem* item, ktComment* note, ktImageAttachment* image)
{
    clearNote();
    if (item)
        item->addRef();
    if (m_item)
        m_item->release();
    m_item = item;
    if (!item) {
        m_preview->clearImage();
        m_titleView->clear();
        return;
    }
    if (!note)
        note = item->ensureComment();
    if (note) {
        note->addRef();
        m_note = note;
        // The editor shows the note's own document, so every view of the note
        // edits the same text; a new empty document would otherwise replace
        // it when the editor lets it go.
        m_noteEdit->setDocument(note->document());
        if (note->scrollValue() >= 0)
            m_noteEdit->verticalScrollBar()->setValue(note->scrollValue());
    }
    if (!image) {
        item->ensureImagesLoaded();
        const auto& images = item->images();
        image = images.empty() ? nullptr : static_cast<ktImageAttachment*>(images.front());
    }
    if (image)
        m_preview->setImage(image);
    else
        m_preview->clearImage();
    m_titleView->setText(item->title());
}

void CardHolder::showComment(ktComment* note)
{
    if (!note) {
        VLM_FAIL(QStringLiteral("expected comment"));
        return;
    }
    loadItem(note->ownerItem(), note, nullptr);
    showPart(m_noteEdit, vm_NOTE);
}

void CardHolder::showImage(ktItem* item, ktImageAttachment* image)
{
    if (!item) {
        VLM_FAIL(QStringLiteral("expected item"));
        return;
    }
    loadItem(item, nullptr, image);
    showPart(m_preview, vm_ALBUM);
}

void CardHolder::showTopic(ktItem* topic)
{
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    loadItem(topic, nullptr, nullptr);
    showPart(m_titleView, vm_TITLE);
}

void CardHolder::releaseItem()
{
    commitEdits();
    loadItem(nullptr, nullptr, nullptr);
}

void CardHolder::commitEdits()
{
    if (m_note && m_note->isDocumentOpen())
        m_note->saveIfModified();
}

void CardHolder::saveScrollPos()
{
    if (!m_note)
        return;
    commitEdits();
    QScrollBar* bar = m_noteEdit->verticalScrollBar();
    m_note->setScroll(bar->value(), bar->maximum());
}

void CardHolder::setOptionsTabVisible(bool visible)
{
    if (visible && !m_optionFrame) {
        m_optionFrame = new QWidget(this);
        auto* column = new QVBoxLayout(m_optionFrame);
        zero_layout_margins(column);
        m_optionTabs = createPageTabs();
        m_optionTabs->setParent(m_optionFrame);
        column->addWidget(m_optionTabs);
        column->addWidget(new QWidget(m_optionFrame));
        connect(m_optionTabs, &TabControl::tabSelected, this, &CardHolder::tabChanged);
        m_optionFrame->hide();
    }
    m_optionsVisible = visible;
    if (!m_optionFrame)
        return;
    if (visible && currentPart()) {
        if (m_content->indexOf(m_optionFrame) < 0)
            m_content->addWidget(m_optionFrame);
        m_optionFrame->setEnabled(true);
        m_optionFrame->show();
    } else if (!visible) {
        m_content->removeWidget(m_optionFrame);
        m_optionFrame->hide();
        m_optionFrame->setEnabled(false);
    }
}

void CardHolder::tabChanged(int newIdx)
{
    if (newIdx == m_viewMode || !m_item)
        return;
    switch (newIdx) {
    case vm_NOTE: showComment(m_item->ensureComment()); break;
    case vm_ALBUM: showImage(m_item, nullptr); break;
    case vm_TITLE: showTopic(m_item); break;
    default: break;
    }
}

QList<CardHolder*> CardHolder::popupCards()
{
    return {};
}

void CardHolder::savePopupCards()
{
    const QList<CardHolder*> cards = popupCards();
    for (int i = 0; i < kPopupIdSlots; ++i) {
        ktItem* item = i < cards.size() ? cards.at(i)->item() : nullptr;
        DbConfig::setPopupId(i, item ? item->id() : -1);
    }
    for (CardHolder* card : cards)
        card->close();
}

void CardHolder::checkNoPopups()
{
    if (!popupCards().isEmpty())
        VLM_FAIL(QStringLiteral("no popup cards expected"));
}
