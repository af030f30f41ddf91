/*
 * Builds the modal form for one vocabulary word and writes its fields to the data database when
 * Save is released. The word pointer given to the constructor fixes the mode for the life of the
 * dialog: with a word processEdit goes through applyToWord, without one through createWord. The
 * slots that close the dialog leave their outcome in flags, which editWordDialog and newWordDialog
 * read after exec returns, while the dialog object still exists.
 */
#include "editors/word-edit.h"

#include "app/gui-helpers.h"
#include "app/note-cards.h"
#include "app/vlm-model.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/words.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "WordEdit"

void fillWordGroupCombo(QComboBox* box, int groupId)
{
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    if (!box || !m)
        return;
    for (int i = 0; i < m->groupCount(); ++i)
        if (dbp::WordGroup* g = m->groupAt(i))
            box->addItem(g->title(), g->id());
    int id = groupId;
    // -1 asks for the default group. When there is none the id stays -1 and the selection is
    // cleared below.
    if (id == -1) {
        dbp::WordGroup* d = m->defaultGroup();
        id = d ? d->id() : -1;
    }
    // The test for -1 must come before findData: the box of an existing word also has the DELETE
    // entry, whose data is -1, so a search for -1 would select deletion. An explicit index is
    // needed in any case, because Qt selects the first entry added to an empty box.
    box->setCurrentIndex(id == -1 ? -1 : box->findData(id));
}

WordEdit::WordEdit(dbp::Word* word, const QString& presetText, const QString& presetContext, bool withViewTags)
    : QDialog(nullptr), m_wordObj(word)
{
    // Balanced by the release in the destructor, so the pointer stays good after applyToWord has
    // taken the word out of its group.
    if (m_wordObj)
        m_wordObj->addRef();
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    v->addLayout(form);
    m_word = new QLineEdit(this);
    m_translation = new QLineEdit(this);
    m_context = new QPlainTextEdit(this);
    form->addRow(tr("Word"), m_word);
    form->addRow(tr("Translation"), m_translation);
    form->addRow(tr("Context"), m_context);

    if (m_wordObj) {
        m_move = new QCheckBox(tr("Move"), this);
        m_groups = new QComboBox(this);
        // DELETE goes in before the groups and shifts them by one: the manager's group 0 is entry
        // 1 here. Code that reads the box must therefore use the entry's data, not its index.
        m_groups->addItem(QStringLiteral("DELETE"), -1);
        dbp::WordGroup* g = m_wordObj->group();
        fillWordGroupCombo(m_groups, g ? g->id() : -1);
        // The box is usable only while Move is ticked, and applyToWord ignores its selection
        // otherwise.
        m_groups->setEnabled(false);
        form->addRow(m_move, m_groups);
        connect(m_move, &QCheckBox::toggled, this, &WordEdit::applyCheckToggled);
        m_word->setText(m_wordObj->text());
        m_context->setPlainText(m_wordObj->context());
        m_translation->setText(m_wordObj->translation());
    } else {
        dbp::WordsGroupManager* m = dbp::dataWordsManager();
        // With fewer than two groups there is nothing to choose: m_groups stays null, and
        // createWord takes that as the sign to use the default group.
        if (m && m->groupCount() >= 2) {
            m_groups = new QComboBox(this);
            fillWordGroupCombo(m_groups, -1);
            form->addRow(tr("Group:"), m_groups);
        }
        m_word->setText(presetText);
        m_context->setPlainText(presetContext);
    }

    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    m_save = new QPushButton(tr("Save"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    connect(m_save, &QPushButton::released, this, &WordEdit::processEdit);
    connect(m_cancel, &QPushButton::released, this, &WordEdit::cancelWindow);
    if (speech_available()) {
        m_speak = new QPushButton(QIcon(QStringLiteral(":vlm/images/unix/speaker.png")), QString(), this);
        buttons->addWidget(m_speak);
        connect(m_speak, &QPushButton::released, this, &WordEdit::processSpeak);
    }
    if (withViewTags) {
        m_viewTagsButton = new QPushButton(tr("View Tags"), this);
        v->addWidget(m_viewTagsButton);
        connect(m_viewTagsButton, &QPushButton::released, this, &WordEdit::viewKeywords);
    }
}

WordEdit::~WordEdit()
{
    if (m_wordObj)
        m_wordObj->release();
}

// Works in two steps: the texts are stored in a transaction of their own, then the word is moved
// or deleted if Move is ticked. A failed second step does not undo the first, so it answers with
// whether the texts changed. Needs a non-null m_wordObj, which processEdit checks.
bool WordEdit::applyToWord()
{
    dbp::Word* w = m_wordObj;
    // Copied before setText, both to detect a change afterwards and to put the word back when the
    // write is refused.
    const QString text = w->text(), context = w->context(), translation = w->translation();
    const int mdc = w->mdc();
    bool changed = false;
    bool stored = false;
    {
        // Refused by the file, the word keeps what the file holds.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        // Compares what the word holds now with what it held before, so saving untouched fields
        // does not count as a change.
        if (unit.isActive() && w->setText(m_word->text(), m_context->toPlainText(), m_translation->text()))
            changed = w->text() != text || w->context() != context || w->translation() != translation;
        // stored tells that the unit went through, not that anything changed: the commit is also
        // tried when setText answers false.
        stored = unit.isActive() && unit.commit();
    }
    if (!stored) {
        {
            // The transaction is already out of scope. The word goes back to values the file still
            // holds, so nothing is to be recorded while the guard lives. setMdc comes last so that
            // the former value stands whatever setText does to it.
            dbp::QuietMarks quiet;
            w->setText(text, context, translation);
            w->setMdc(mdc);
        }
        dbp::message_box(QStringLiteral("Failed to store the changes of the word '%1'.").arg(text));
        return false;
    }
    if (!m_move || !m_move->isChecked() || !m_groups || m_groups->currentIndex() < 0)
        return changed;
    const int d = m_groups->currentData().toInt();
    if (d == -1) {
        dbp::WordGroup* g = w->group();
        if (!g)
            return changed;
        // A word the database still holds is not reported as removed.
        if (!g->removeWord(w, true)) {
            VLM_FAIL(QStringLiteral("removeWord failed"));
            return changed;
        }
        m_removed = true;
        return true;
    }
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    dbp::WordGroup* dest = m ? m->groupById(d) : nullptr;
    if (!dest) {
        VLM_FAIL(QStringLiteral("failed to locate group by ID %1").arg(d));
        return changed;
    }
    if (!w->moveToGroup(dest)) {
        VLM_FAIL(QStringLiteral("failed to move word %1 %2").arg(w->id()).arg(dest->id()));
        return changed;
    }
    // The manager's current group follows the word to its new place.
    m->setCurrentGroup(dest);
    m_removed = true;
    return true;
}

bool WordEdit::createWord()
{
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    if (!m) {
        VLM_FAIL(QStringLiteral("expected words manager"));
        return false;
    }
    dbp::WordGroup* g = nullptr;
    // A box exists only if the constructor found at least two groups; then an entry must be
    // selected.
    if (m_groups) {
        if (m_groups->currentIndex() < 0) {
            VLM_FAIL(QStringLiteral("expected selected item"));
            return false;
        }
        g = m->groupById(m_groups->currentData().toInt());
        if (!g) {
            VLM_FAIL(QStringLiteral("failed to locate group"));
            return false;
        }
        m->setCurrentGroup(g);
    } else {
        g = m->defaultGroup();
    }
    // The group refuses a text it already has, without a message.
    dbp::Word* w = g ? g->createWord(m_word->text(), m_context->toPlainText(), m_translation->text().trimmed()) : nullptr;
    // Null means no default group or a refused text and answers false; a stored id answers true.
    // Only a word that exists in memory without a stored id goes on.
    if (!w || dbp::isStoredId(w->id()))
        return w != nullptr;
    // Without its row the word would be gone at the next start.
    const QString text = w->text();
    // The release is made here because removeWord gets false, unlike the deletion in applyToWord,
    // which passes true and releases nothing itself. The text was copied first, since the word may
    // be gone afterwards.
    if (g->removeWord(w, false))
        w->release();
    dbp::message_box(QStringLiteral("Failed to store the new word '%1'.").arg(text));
    return false;
}

void WordEdit::processEdit()
{
    // Only a change counts as saved: the callers rebuild their views on it.
    m_saved = m_wordObj ? applyToWord() : createWord();
    // The note editors re-tag their notes at their next focus.
    noteCardServices().setUpdateTextNotesFlag();
    close();
}

void WordEdit::cancelWindow()
{
    m_saved = false;
    close();
}

void WordEdit::viewKeywords()
{
    // m_saved stays false, so newWordDialog answers false with viewTags set, and the typed text is
    // not stored.
    m_viewTags = true;
    close();
}

void WordEdit::processSpeak()
{
    // Speaks what the field holds now, which may not be saved yet.
    speak_text(m_word->text());
}

void WordEdit::applyCheckToggled(bool checked)
{
    if (m_move && m_groups)
        m_groups->setEnabled(checked);
}

// removed is written only after the dialog has run; the early returns leave it as the caller set
// it.
bool editWordDialog(dbp::Word* word, bool& removed)
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return false;
    }
    if (!word) {
        VLM_FAIL(QStringLiteral("expected word"));
        return false;
    }
    WordEdit dlg(word, word->text(), word->context(), false);
    dlg.exec();
    removed = dlg.isRemoved();
    return dlg.isSaved();
}

bool newWordDialog(const QString& text, const QString& context, bool& viewTags)
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return false;
    }
    viewTags = false;
    WordEdit dlg(nullptr, text, context, true);
    dlg.exec();
    viewTags = dlg.isViewTags();
    return dlg.isSaved();
}
