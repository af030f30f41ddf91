// Outline labels: the styles and their texts, the parent's prefix, caching
// and invalidation, the label column width, and the predecessors text of
// project tasks.
#include "frame/fonts.h"
#include "projectfixture.h"

#include <QtTest>

namespace {

// A free topic with n children; one reference for the caller.
ktTopic* topicWithChildren(int n, int style, bool prefix = false)
{
    // The new topic starts with one reference, which passes to the caller. The tests put it in a
    // Ref so that it is released at the end.
    auto* t = new ktTopic(QStringLiteral("parent"));
    // The code packs two settings: the lowest bit is the parent prefix and the rest is the style.
    // Style 4 with prefix gives 4 * 2 + 1 = 9, without it 8.
    t->setOutlineLabelCode(style * 2 + (prefix ? 1 : 0));
    for (int i = 0; i < n; ++i) {
        auto* c = new ktTopic(QStringLiteral("c%1").arg(i));
        // A successful append takes over the reference of the child. When refused, the child still
        // belongs to this function and has to be released here.
        if (!t->appendChild(c))
            c->release();
    }
    return t;
}

} // namespace

class LabelsTest : public QObject {
    Q_OBJECT
private slots:
    // The same balance check as for the extensions: each data row has to end with as many live
    // objects as it began with.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void labelOfChild_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("position"); // 1-based
        QTest::addColumn<QString>("label");
        QTest::newRow("capitals 1st") << 2 << 1 << "A";
        // Letters count from 1, without a zero: 26 is Z, 27 is AA, and 53 = 2 * 26 + 1 gives B and
        // A. Two letters are used up to 676 = 26 * 26; from 677 on the label is the plain number.
        QTest::newRow("capitals 26th") << 2 << 26 << "Z";
        QTest::newRow("capitals 27th") << 2 << 27 << "AA";
        QTest::newRow("capitals 52nd") << 2 << 52 << "AZ";
        QTest::newRow("capitals 53rd") << 2 << 53 << "BA";
        QTest::newRow("capitals 676th") << 2 << 676 << "YZ";
        QTest::newRow("capitals 677th") << 2 << 677 << "677";
        QTest::newRow("letters 1st") << 3 << 1 << "a";
        QTest::newRow("letters 27th") << 3 << 27 << "aa";
        QTest::newRow("letters 676th") << 3 << 676 << "yz";
        QTest::newRow("letters 677th") << 3 << 677 << "677";
        QTest::newRow("roman 4th") << 1 << 4 << "IV";
        QTest::newRow("roman 9th") << 1 << 9 << "IX";
        QTest::newRow("roman 14th") << 1 << 14 << "XIV";
        QTest::newRow("roman 1994th") << 1 << 1994 << "MCMXCIV";
        QTest::newRow("decimal 12th") << 4 << 12 << "12";
        // Style 0 and the styles 5 and 7 give an empty text at any position tried here.
        QTest::newRow("none") << 0 << 3 << "";
        QTest::newRow("style 5") << 5 << 3 << "";
        QTest::newRow("style 7") << 7 << 3 << "";
    }
    void labelOfChild()
    {
        QFETCH(int, style);
        QFETCH(int, position);
        QFETCH(QString, label);
        // The topic gets exactly as many children as the position asks for, so the child tested is
        // the last one, at index position - 1.
        mt::Ref<ktTopic> t(topicWithChildren(position, style));
        ktItem* child = t->childItemAt(position - 1);
        QCOMPARE(child->outlineLabel(), label);
        // Even an empty label is marked as cached, so it is not worked out again on each read.
        QVERIFY(child->hasItemFlag(ktItem::if_LABEL_CACHED));
    }

    void romanNumerals_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "I";
        QTest::newRow("40") << 40 << "XL";
        QTest::newRow("1994") << 1994 << "MCMXCIV";
        QTest::newRow("3999") << 3999 << "MMMCMXCIX";
        // Above 3999 further thousands are simply added as M. Zero and negative numbers give an
        // empty text.
        QTest::newRow("4000 has no limit") << 4000 << "MMMM";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("negative") << -7 << "";
    }
    void romanNumerals()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(dbp::romanNumeral(n), text);
    }

    // top (decimal) > 2nd child (decimal, prefixed) > 3rd child (decimal,
    // prefixed) > children 2.3.1, 2.3.2; a style 5 child gives "2.3.".
    void parentPrefix()
    {
        mt::Ref<ktTopic> top(topicWithChildren(2, ktTopic::ls_DECIMAL));
        auto* second = static_cast<ktTopic*>(top->childItemAt(1));
        // The code of a topic governs the labels of its children, not its own. The label 2 of this
        // topic comes from top, while its prefix bit makes its children start with "2.".
        second->setOutlineLabelCode(ktTopic::ls_DECIMAL * 2 + 1);
        for (int i = 0; i < 3; ++i)
            second->appendChild(new ktTopic(QStringLiteral("s%1").arg(i)));
        auto* third = static_cast<ktTopic*>(second->childItemAt(2));
        third->setOutlineLabelCode(ktTopic::ls_DECIMAL * 2 + 1);
        third->appendChild(new ktTopic(QStringLiteral("x")));
        third->appendChild(new ktTopic(QStringLiteral("y")));
        QCOMPARE(third->outlineLabel(), QStringLiteral("2.3"));
        QCOMPARE(third->childItemAt(0)->outlineLabel(), QStringLiteral("2.3.1"));
        QCOMPARE(third->childItemAt(1)->outlineLabel(), QStringLiteral("2.3.2"));

        // A change at the top reaches down the prefix chain.
        top->setOutlineLabelStyle(ktTopic::ls_CAPITALS);
        // The labels below were cached by the reads above, so the style change has to drop them at
        // every level under top. The second child becomes B, and the rest of the chain stays 3.2.
        QCOMPARE(third->childItemAt(1)->outlineLabel(), QStringLiteral("B.3.2"));

        // Without a label above, the prefix adds nothing.
        top->setOutlineLabelStyle(ktTopic::ls_NONE);
        // With no style at the top, the second child has no label. The chain then starts at the
        // third one, without a leading dot.
        QCOMPARE(third->childItemAt(0)->outlineLabel(), QStringLiteral("3.1"));
        second->setOutlineLabelStyle(ktTopic::ls_NONE);
        QCOMPARE(third->childItemAt(0)->outlineLabel(), QStringLiteral("1"));

        // A style without text still carries the prefix and its dot.
        second->setOutlineLabelStyle(ktTopic::ls_DECIMAL);
        // The style setter leaves the prefix bit alone, so the label is made of "3", the dot and
        // an empty text.
        third->setOutlineLabelStyle(5);
        QCOMPARE(third->childItemAt(0)->outlineLabel(), QStringLiteral("3."));
    }

    void prefixWithoutStyleGivesNoLabel()
    {
        mt::Ref<ktTopic> t(topicWithChildren(2, ktTopic::ls_NONE, true));
        QCOMPARE(t->childItemAt(1)->outlineLabel(), QString());
        mt::Ref<ktTopic> free(new ktTopic(QStringLiteral("no parent")));
        QCOMPARE(free->outlineLabel(), QString());
    }

    void insertsAndMovesRenumber()
    {
        // The children are numbered by position when read, so every insert or removal has to drop
        // the cached labels of the siblings.
        mt::Ref<ktTopic> t(topicWithChildren(3, ktTopic::ls_ROMAN));
        ktItem* last = t->childItemAt(2);
        QCOMPARE(last->outlineLabel(), QStringLiteral("III"));
        t->insertChild(new ktTopic(QStringLiteral("front")), 0);
        QCOMPARE(last->outlineLabel(), QStringLiteral("IV"));
        // No Ref holds the child, yet it is used after the removal: its reference is now with the
        // test, until appendChild() below hands it to the other topic.
        t->removeChild(last);
        QCOMPARE(t->childItemAt(0)->outlineLabel(), QStringLiteral("I"));
        // Taken out, it keeps its label until invalidated; then it has none.
        QCOMPARE(last->outlineLabel(), QStringLiteral("IV"));
        last->invalidateOutlineLabel();
        QCOMPARE(last->outlineLabel(), QString());
        mt::Ref<ktTopic> other(topicWithChildren(1, ktTopic::ls_CAPITALS));
        QVERIFY(other->appendChild(static_cast<ktTopic*>(last)));
        // The other topic already had one child, so this is the second one, labelled by its new
        // parent's style.
        QCOMPARE(last->outlineLabel(), QStringLiteral("B"));
    }

    void labelSettersRecord()
    {
        mt::ModelDb m;
        ktTopic* t = m.add(m.root, QStringLiteral("t"));
        mt::MarkRecorder rec;
        t->setOutlineLabelStyle(ktTopic::ls_LETTERS);
        t->setAddParentLabel(true);
        QCOMPARE(t->outlineLabelCode(), ktTopic::ls_LETTERS * 2 + 1);
        // One mark for each setter, though both change the same packed code.
        QCOMPARE(rec.count(t, dbp::mk_OUTLINE_LABEL), 2);

        // Project numbering always carries the prefix; the style may change.
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* member = m.add(p, QStringLiteral("m"));
        // Building the project may leave marks of its own, so the recorder is emptied before the
        // refused calls.
        rec.clear();
        vlmtest::MessageCapture cap;
        p->setAddParentLabel(false);
        member->setAddParentLabel(false);
        QCOMPARE(cap.count(QStringLiteral("can't change outline label for project members")), 2);
        QVERIFY(p->addsParentLabel());
        QVERIFY(rec.marks.empty());
        p->setOutlineLabelStyle(ktTopic::ls_ROMAN);
        QCOMPARE(rec.count(p, dbp::mk_OUTLINE_LABEL), 1);
        QCOMPARE(member->outlineLabel(), QStringLiteral("I"));
    }

    void labelWidthFollowsTheWidestLabel()
    {
        mt::Ref<ktTopic> t(topicWithChildren(12, ktTopic::ls_ROMAN));
        // The width is not measured until a child label is asked for. Reading a single label then
        // measures the column for all children.
        QVERIFY(t->isLabelWidthStale());
        QCOMPARE(t->childItemAt(0)->outlineLabel(), QStringLiteral("I"));
        QVERIFY(!t->isLabelWidthStale());
        int widest = 0;
        // All twelve are measured because the last need not be the widest: VIII has more
        // characters than XII.
        for (int i = 0; i < 12; ++i)
            widest = qMax(widest, dbp::text_width(dbp::romanNumeral(i + 1), dbp::small_bold_font()));
        QVERIFY(widest > 0);
        // The width is held in seven bits, so 127 is the largest value it can have.
        QCOMPARE(t->labelWidth(), qMin(widest, 127));

        t->invalidateChildLabels();
        QVERIFY(t->isLabelWidthStale());
        QCOMPARE(t->labelWidth(), 0);
        // The first empty label ends the measure.
        t->setOutlineLabelStyle(ktTopic::ls_NONE);
        t->updateLabelWidth();
        QCOMPARE(t->labelWidth(), 0);
    }

    // A column wider than the seven bits can hold stays at their largest
    // value instead of wrapping to a narrow one.
    void wideLabelColumnSaturates()
    {
        mt::Ref<ktTopic> top(topicWithChildren(1, ktTopic::ls_DECIMAL));
        ktTopic* t = static_cast<ktTopic*>(top->childItemAt(0));
        // Each level adds ".1" to the label. Starting from "1", 40 rounds give 41 ones and 40
        // dots, 81 characters in all.
        for (int depth = 0; depth < 40; ++depth) {
            t->setOutlineLabelCode(ktTopic::ls_DECIMAL * 2 + 1);
            auto* c = new ktTopic(QStringLiteral("d%1").arg(depth));
            t->appendChild(c);
            t = c;
        }
        const QString label = t->outlineLabel();
        QVERIFY(label.startsWith(QStringLiteral("1.1.1.1.")));
        // Checks the premise first: with a narrower label the test would pass without reaching the
        // limit.
        QVERIFY(dbp::text_width(label, dbp::small_bold_font()) > 127);
        QCOMPARE(t->parentTopic()->labelWidth(), 127);
    }

    void labelIndent()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        // A project topic is indented by one row height, while a task directly below it gets no
        // indent.
        QCOMPARE(p->labelIndent(), dbp::row_height());
        QCOMPARE(m.add(p, QStringLiteral("t"))->labelIndent(), 0);
    }

    // Predecessors in outline order of their targets: 1.1 before 1.2,
    // whatever order the links were made in.
    void predecessorsText()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* phase = m.add(p, QStringLiteral("phase"));
        ktTopic* a = m.add(phase, QStringLiteral("a"));
        ktTopic* b = m.add(phase, QStringLiteral("b"));
        ktTopic* review = m.add(p, QStringLiteral("review"));
        ktTopic* x = m.add(p, QStringLiteral("x"));
        // The later target is linked first, so the order of the links and the order in the outline
        // differ.
        QVERIFY(pt::link(x, b));
        QVERIFY(pt::link(x, a));
        QCOMPARE(x->predecessorsText(), QStringLiteral("1.1;1.2"));
        QVERIFY(x->hasItemFlag(ktItem::if_PREDS_CACHED));
        // The text was cached just before, so adding a link has to drop it, or the new predecessor
        // would not show.
        QVERIFY(pt::link(x, review));
        QCOMPARE(x->predecessorsText(), QStringLiteral("1.1;1.2;2"));
        QCOMPARE(a->predecessorsText(), QString());

        // Outside projects the text is always empty.
        ktTopic* plain = m.add(m.root, QStringLiteral("plain"));
        ktTopic* other = m.add(m.root, QStringLiteral("other"));
        // The link itself is accepted outside a project; only the text stays empty.
        QVERIFY(pt::link(plain, other));
        QCOMPARE(plain->predecessorsText(), QString());
    }

private:
    qint64 m_startObjects = 0;
};

// Measuring text needs a GUI application object, which QTEST_MAIN creates when the test is built
// with Qt GUI or Widgets.
QTEST_MAIN(LabelsTest)
#include "tst_labels.moc"
