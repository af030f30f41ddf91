// The database password: its stored form, the checks, the login loop and the
// password of the data database across switches; nothing secret in the log.
#include "lifecyclefixture.h"

#include "db/db-config.h"
#include "db/db-password.h"
#include "db/vlm-db.h"
#include "db-dump.h"
#include "faults.h"
#include "scripted-prompter.h"
#include "testsupport.h"
#include "db/db-paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

namespace {

// A database file of its own with the full schema.
class PwdDb {
public:
    // The running number gives each object its own name to hand to open(): the first gets pwd-1,
    // the next pwd-2. Two objects alive in one test therefore do not share a name.
    PwdDb() : m_dir(), m_name(QStringLiteral("pwd-%1").arg(++s_count))
    {
        // QVERIFY would only return from the constructor and leave the test running on a half-made
        // object, so a failure here ends the whole process.
        if (!m_db.open(m_name, m_dir.file(QStringLiteral("p.n8d")), false))
            qFatal("cannot open the test database");
        // A scratch file needs no flush to disk after every statement.
        QSqlQuery(m_db.connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        if (!m_db.verifyMetadata())
            qFatal("cannot make the test database");
    }
    ~PwdDb() { m_db.close(); }
    const QSqlDatabase& c() const { return m_db.connection(); }
    QString raw(const QString& name) const { return DbConfig::stringValue(c(), name, QStringLiteral("<none>")); }
    // Writes a row directly, past the checks of setPassword(), so a test can plant a value that
    // setPassword() would not produce.
    void put(const QString& name, const QString& value) { DbConfig::setValue(c(), name, value); }

private:
    static int s_count;
    // Declared before m_db, so it is built first and destroyed last: the folder exists when the
    // constructor opens the file and is still there when the database goes.
    vlmtest::TempDataRoot m_dir;
    QString m_name;
    VlmDB m_db;
};
int PwdDb::s_count = 0;

// Gives 32 lower-case hex digits over the UTF-8 bytes of the text, the form oldDigests() plants as
// a stored password.
QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

// Qt Test runs each test slot once per row of its _data slot, with init() before and cleanup()
// after every run. State kept in dbp outlives a run, so these two must reset it.
class TestPassword : public QObject {
    Q_OBJECT

private slots:
    // New values cost little in tests; one test looks at the real count.
    void init()
    {
        // 1000 is also the smallest count a stored value may carry, see roundsAtTheirBounds(). A
        // lower number here would make digests that matchPassword() refuses.
        dbp::setPasswordIterationsForTests(1000);
        // A password left in the cache by an earlier run could let askPassword() succeed without a
        // prompt and upset the prompt counts.
        dbp::cachePassword(QString());
        m_startObjects = snc::smart_counter::liveObjects();
    }
    void cleanup()
    {
        // Closing comes before the count below, as an open data database may still hold counted
        // objects. The argument false also drops the cached password.
        dbp::closeDataDB(false);
        // Zero brings back the built-in count, which defaultWorkFactor() relies on as well.
        dbp::setPasswordIterationsForTests(0);
        // The test's local objects are gone by now, so a different number means that the run left
        // objects alive or destroyed some that were there before it.
        QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects);
    }

    void storedForm()
    {
        // Set up before the database, so that the messages of its creation are searched for the
        // password too.
        vlmtest::MessageCapture log;
        PwdDb d;
        QVERIFY(!DbConfig::hasPassword(d.c()));
        // The old password is empty because none is set yet. The last argument ends up in the
        // db-pwd-ROA row as 1 or 0.
        QVERIFY(DbConfig::setPassword(d.c(), QString(), QStringLiteral("open sesame"), QStringLiteral(" a hint "), true));
        const QString stored = d.raw(QStringLiteral("db-pwd"));
        // The form is scheme$rounds$salt$key. The Base64 alphabet has no '$', so the split cannot
        // cut a salt or key in two.
        const QStringList parts = stored.split(QLatin1Char('$'));
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0], QStringLiteral("pbkdf2-sha256"));
        QCOMPARE(parts[1], QStringLiteral("1000"));
        QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
        QCOMPARE(QByteArray::fromBase64(parts[3].toLatin1()).size(), 32);
        QVERIFY(!stored.contains(QStringLiteral("sesame")));
        // The hint is stored with its blanks and trimmed only when passwordHint() reads it.
        QCOMPARE(d.raw(QStringLiteral("db-pwd-hint")), QStringLiteral(" a hint "));
        QCOMPARE(DbConfig::passwordHint(d.c()), QStringLiteral("a hint"));
        QCOMPARE(d.raw(QStringLiteral("db-pwd-ROA")), QStringLiteral("1"));
        QVERIFY(DbConfig::hasPassword(d.c()));

        // The same password again: another salt, another value.
        QVERIFY(DbConfig::setPassword(d.c(), QStringLiteral("open sesame"), QStringLiteral("open sesame"), QString(),
                                      false));
        // Because of the new salt, two stored values cannot be compared to learn whether the
        // passwords are equal; that takes matchPassword().
        QVERIFY(d.raw(QStringLiteral("db-pwd")) != stored);
        QCOMPARE(d.raw(QStringLiteral("db-pwd-ROA")), QStringLiteral("0"));
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("sesame")));
        // The key part must stay out of the log as well: whoever has it together with the salt can
        // try passwords offline.
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(parts[3]));
    }

    void defaultWorkFactor()
    {
        // Undoes the 1000 set by init(), so that the digest is made with the real count.
        dbp::setPasswordIterationsForTests(0);
        const QString stored = dbp::passwordDigest(QStringLiteral("x"));
        // Section 1 is the second field, counted from zero: for "pbkdf2-sha256$1000$..." it would
        // be 1000.
        QCOMPARE(stored.section(QLatin1Char('$'), 1, 1).toInt(), dbp::kPasswordIterations);
        QVERIFY(dbp::kPasswordIterations >= 100000);
        QCOMPARE(dbp::matchPassword(stored, QStringLiteral(" x ")), dbp::PasswordMatch::Yes);
        // Blank text has no digest but an empty string, and an empty stored value is what stands
        // for "no password".
        QCOMPARE(dbp::passwordDigest(QStringLiteral("  ")), QString());
    }

    void check_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // Blanks at the ends are dropped both when a password is set and when it is typed, while
        // letter case counts. With no password set, only empty or blank text is accepted.
        QTest::newRow("same") << "Secret" << "Secret" << true;
        QTest::newRow("blanks when set") << "  Secret \t" << "Secret" << true;
        QTest::newRow("blanks when typed") << "Secret" << " Secret  " << true;
        QTest::newRow("letter case") << "Secret" << "secret" << false;
        QTest::newRow("other") << "Secret" << "Secret2" << false;
        QTest::newRow("empty typed") << "Secret" << "" << false;
        QTest::newRow("non-latin") << "пароль✓" << "пароль✓" << true;
        QTest::newRow("no password, empty") << "" << "" << true;
        QTest::newRow("no password, blanks") << "" << "   " << true;
        QTest::newRow("no password, text") << "" << "x" << false;
    }
    void check()
    {
        QFETCH(QString, set);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        PwdDb d;
        // Blank text for a database without a password is a success too, so the last three rows
        // pass here and leave it without one.
        QVERIFY(DbConfig::setPassword(d.c(), QString(), set, QString(), false));
        QCOMPARE(DbConfig::hasPassword(d.c()), !set.trimmed().isEmpty());
        QCOMPARE(DbConfig::checkPassword(d.c(), typed), accepted);
    }

    void changeAndRemove()
    {
        PwdDb d;
        QVERIFY(DbConfig::setPassword(d.c(), QString(), QStringLiteral("one"), QStringLiteral("h1"), false));
        const QString stored = d.raw(QStringLiteral("db-pwd"));
        {
            vlmtest::MessageCapture log;
            // The new password, hint and flag all differ from the stored ones, so a partial write
            // would show in one of the three comparisons after this block.
            QVERIFY(!DbConfig::setPassword(d.c(), QStringLiteral("wrong"), QStringLiteral("two"), QStringLiteral("h2"),
                                           true));
            QVERIFY(log.contains(QStringLiteral("invalid old password provided")));
            // An empty old password is right only while none is set; here it is refused like a
            // wrong one.
            QVERIFY(!DbConfig::setPassword(d.c(), QString(), QStringLiteral("two"), QString(), false));
        }
        QCOMPARE(d.raw(QStringLiteral("db-pwd")), stored);
        QCOMPARE(d.raw(QStringLiteral("db-pwd-hint")), QStringLiteral("h1"));
        QCOMPARE(d.raw(QStringLiteral("db-pwd-ROA")), QStringLiteral("0"));

        // The old password is trimmed before it is compared, just as at a login.
        QVERIFY(DbConfig::setPassword(d.c(), QStringLiteral(" one "), QStringLiteral("two"), QString(), false));
        QVERIFY(DbConfig::checkPassword(d.c(), QStringLiteral("two")));
        QVERIFY(!DbConfig::checkPassword(d.c(), QStringLiteral("one")));

        // An empty new password removes it: no prompt any more.
        QVERIFY(DbConfig::setPassword(d.c(), QStringLiteral("two"), QStringLiteral("  "), QString(), false));
        QCOMPARE(d.raw(QStringLiteral("db-pwd")), QString());
        QVERIFY(!DbConfig::hasPassword(d.c()));
        // No answer is queued and init() has emptied the cache, so success can only come from the
        // missing password.
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(DbConfig::askPassword(d.c(), QStringLiteral("Local DB login")));
        QCOMPARE(prompter.asked().size(), 0);
    }

    // Values of older files: a 32-digit MD5, in any letter case, is still
    // taken and replaced by the new form at the next login.
    void oldDigests_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("lower case") << md5Hex(QStringLiteral("legacy pw"));
        QTest::newRow("upper case") << md5Hex(QStringLiteral("legacy pw")).toUpper();
        QTest::newRow("blanks around") << QStringLiteral("  ") + md5Hex(QStringLiteral("legacy pw")) + QStringLiteral(" ");
    }
    void oldDigests()
    {
        QFETCH(QString, stored);
        PwdDb d;
        // Planted directly, since setPassword() writes the new form only.
        d.put(QStringLiteral("db-pwd"), stored);
        d.put(QStringLiteral("db-pwd-hint"), QStringLiteral("old hint"));
        QVERIFY(DbConfig::hasPassword(d.c()));
        QVERIFY(DbConfig::checkPassword(d.c(), QStringLiteral("legacy pw")));
        // Letter case is ignored in the hex digits of the stored value, not in the password
        // itself.
        QVERIFY(!DbConfig::checkPassword(d.c(), QStringLiteral("Legacy pw")));
        QCOMPARE(d.raw(QStringLiteral("db-pwd")), stored); // a check changes nothing

        vlmtest::ScriptedPrompter prompter;
        // The wrong entry comes first to show that the loop also works on an old value. The two
        // entries give two prompts, and the value is replaced after the second.
        prompter.answerText(QStringLiteral("wrong")).answerText(QStringLiteral("legacy pw"));
        QVERIFY(DbConfig::askPassword(d.c(), QStringLiteral("Remote DB login")));
        QCOMPARE(prompter.count(QStringLiteral("password")), 2);
        QCOMPARE(prompter.asked().first().title, QStringLiteral("Remote DB login"));
        QCOMPARE(prompter.asked().first().text, QStringLiteral("old hint"));
        QVERIFY(d.raw(QStringLiteral("db-pwd")).startsWith(QStringLiteral("pbkdf2-sha256$")));
        // The replacement touches the digest only; the user's hint must survive it.
        QCOMPARE(d.raw(QStringLiteral("db-pwd-hint")), QStringLiteral("old hint"));
        QVERIFY(DbConfig::checkPassword(d.c(), QStringLiteral("legacy pw")));
        QVERIFY(!DbConfig::checkPassword(d.c(), QStringLiteral("wrong")));
    }

    // A stored value that is neither form opens nothing.
    void unreadableStoredValue_data()
    {
        QTest::addColumn<QString>("stored");
        // Cut from the digest of the very password the test types, so the missing digit is all
        // that sets it apart from a value that would open.
        QTest::newRow("31 digits") << md5Hex(QStringLiteral("p")).left(31);
        // The right length for an MD5 but with a letter outside the hex digits, so a check of the
        // length alone would not be enough.
        QTest::newRow("not hex") << QString(32, QLatin1Char('g'));
        QTest::newRow("unknown scheme") << QStringLiteral("sha1$1000$AAAA$AAAA");
        // The salt decodes to 16 bytes and the key to 32, as they should, which leaves the single
        // round as the only reason to refuse the value.
        QTest::newRow("too few rounds") << QStringLiteral("pbkdf2-sha256$1$AAAAAAAAAAAAAAAAAAAAAA==$")
                                               + QString::fromLatin1(QByteArray(32, 'a').toBase64());
        // The number still fits a 32-bit int, so it is parsed well and must be stopped by the
        // upper bound. Working through that many rounds would hang the login.
        QTest::newRow("huge rounds") << QStringLiteral("pbkdf2-sha256$2000000000$AAAAAAAAAAAAAAAAAAAAAA==$")
                                             + QString::fromLatin1(QByteArray(32, 'a').toBase64());
        // Four Base64 characters decode to 3 bytes where 32 are needed. Comparing only the bytes
        // present would make a match far too easy.
        QTest::newRow("short key") << QStringLiteral("pbkdf2-sha256$1000$AAAAAAAAAAAAAAAAAAAAAA==$AAAA");
    }
    void unreadableStoredValue()
    {
        QFETCH(QString, stored);
        QCOMPARE(dbp::matchPassword(stored, QStringLiteral("p")), dbp::PasswordMatch::No);
        // A damaged value must not pass for an absent password, which would accept empty text.
        QCOMPARE(dbp::matchPassword(stored, QString()), dbp::PasswordMatch::No);
    }

    // The rounds a stored value may ask for: the digest of the right
    // password with one round fewer than the fewest is refused unread, as
    // a value that asks for one round more than the most (which is not
    // even started).
    void roundsAtTheirBounds_data()
    {
        QTest::addColumn<int>("rounds");
        QTest::addColumn<bool>("read");
        QTest::newRow("999") << 999 << false;
        QTest::newRow("1000, the fewest") << 1000 << true;
        QTest::newRow("10000001") << 10000001 << false;
    }
    void roundsAtTheirBounds()
    {
        QFETCH(int, rounds);
        QFETCH(bool, read);
        // 999 and 1000 are really computed with that many rounds. For 10000001 the digest is made
        // with 1000, because the real work would take too long.
        dbp::setPasswordIterationsForTests(qMin(rounds, 1000));
        QString stored = dbp::passwordDigest(QStringLiteral("p"));
        // Changes something only in the last row, where "$1000$" becomes "$10000001$". The 999
        // digest contains "$999$", so nothing is found there, and 1000 is replaced by itself.
        stored.replace(QStringLiteral("$1000$"), QStringLiteral("$%1$").arg(rounds));
        QCOMPARE(stored.section(QLatin1Char('$'), 1, 1).toInt(), rounds);
        vlmtest::MessageCapture log;
        const dbp::PasswordMatch match = dbp::matchPassword(stored, QStringLiteral("p"));
        // The log tells a refusal from a plain mismatch. The relabelled digest would give No even
        // if its rounds were computed, so the result alone would prove nothing.
        QCOMPARE(log.contains(QStringLiteral("unreadable stored password")), !read);
        QCOMPARE(match, read ? dbp::PasswordMatch::Yes : dbp::PasswordMatch::No);
    }

    void loginLoop_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("invalidBoxes");
        QTest::newRow("right at once") << QStringList{"pw"} << true << 0;
        QTest::newRow("blanks around") << QStringList{"  pw "} << true << 0;
        // Two wrong entries and then the right one make three prompts and two message boxes; "PW"
        // fails on letter case.
        QTest::newRow("wrong then right") << QStringList{"nope", "PW", "pw"} << true << 2;
        QTest::newRow("cancelled") << QStringList{""} << false << 0;
        QTest::newRow("wrong then cancelled") << QStringList{"nope", ""} << false << 1;
        // Blanks are trimmed to nothing and so count as a cancelled prompt, not as a wrong
        // password: no box appears.
        QTest::newRow("blank entry gives up") << QStringList{"   "} << false << 0;
    }
    // A wrong entry asks again after "Invalid Password"; an empty one (the
    // prompt cancelled) gives up without a word: giving up is no wrong
    // password. The accepted text is cached, trimmed.
    void loginLoop()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, opened);
        QFETCH(int, invalidBoxes);
        PwdDb d;
        QVERIFY(DbConfig::setPassword(d.c(), QString(), QStringLiteral("pw"), QStringLiteral("the usual"), false));
        vlmtest::ScriptedPrompter prompter;
        // The answers are queued beforehand because askPassword() runs its whole loop before it
        // returns.
        for (const QString& t : typed)
            prompter.answerText(t);
        vlmtest::MessageCapture log;
        QCOMPARE(DbConfig::askPassword(d.c(), QString()), opened);
        QCOMPARE(prompter.count(QStringLiteral("password")), typed.size());
        QCOMPARE(prompter.count(QStringLiteral("message")), invalidBoxes);
        for (const auto& a : prompter.asked())
            if (a.kind == QLatin1String("message"))
                QCOMPARE(a.text, QStringLiteral("Invalid Password"));
        // The stored hint is shown as the text of the prompt.
        QCOMPARE(prompter.asked().first().text, QStringLiteral("the usual"));
        // The prompt of the windows names the open database for an empty
        // title.
        QCOMPARE(prompter.asked().first().title, QString());
        // After giving up, the cache is still empty, as init() left it: a wrong entry is not
        // cached.
        QCOMPARE(dbp::cachedPassword(), opened ? QStringLiteral("pw") : QString());
        QCOMPARE(prompter.pendingAnswers(), 0);
        // Blank entries are skipped because every string contains the empty string, so the check
        // would fail for them whatever was logged.
        for (const QString& t : typed)
            if (!t.trimmed().isEmpty())
                QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(t.trimmed()));

        // Once accepted, the cached password opens the database silently.
        if (opened) {
            // No answers are left in the queue, and the unchanged prompt count shows that the
            // cache was enough.
            QVERIFY(DbConfig::askPassword(d.c(), QStringLiteral("Local DB login")));
            QCOMPARE(prompter.count(QStringLiteral("password")), typed.size());
        }
    }

    // The data database: created with a password, it asks for it at the next
    // open unless the cached one fits; File / Close forgets it.
    void dataDatabaseWithAPassword()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        // Created with blanks around the password, which is then typed without them below.
        QVERIFY(dbp::createDB(QStringLiteral("secure"), QStringLiteral(" s3cret "), QStringLiteral("hint")));
        QVERIFY(dbp::createDB(QStringLiteral("plain"), QString(), QString()));
        QCOMPARE(prompter.asked().size(), 0);
        const QString file = root.file(QStringLiteral("dbs/plain/v6-velmora.n8d"));
        // A database created without a password has no such rows at all, unlike one whose password
        // was removed, where db-pwd remains as an empty row.
        QCOMPARE(lt::queryFile(file, "SELECT count(*) FROM vlm_config WHERE name LIKE 'db-pwd%'").toInt(), 0);

        // Asked, the database being the one switched to (the prompt's title
        // names it).
        prompter.answerText(QStringLiteral("s3cret"));
        // The prompt appears although this process has just created the database with that
        // password.
        QVERIFY(dbp::switchToDB(QStringLiteral("secure")));
        QCOMPARE(prompter.count(QStringLiteral("password")), 1);
        QCOMPARE(prompter.last().title, QString());
        QCOMPARE(dbp::currentDBName(), QStringLiteral("secure"));
        QCOMPARE(prompter.last().text, QStringLiteral("hint"));
        QVERIFY(dbp::isDataDBOpen());

        // A switch keeps the cached password: not asked again.
        QVERIFY(dbp::switchToDB(QStringLiteral("plain")));
        // Opening "plain" in between needs no password and does not clear the cache, so "s3cret"
        // still fits here.
        QVERIFY(dbp::switchToDB(QStringLiteral("secure")));
        QCOMPARE(prompter.count(QStringLiteral("password")), 1);

        // File / Close forgets it: cancelling the prompt leaves it closed.
        dbp::closeDataDB(false);
        QCOMPARE(dbp::cachedPassword(), QString());
        prompter.answerText(QString());
        QVERIFY(!dbp::switchToDB(QStringLiteral("secure")));
        QVERIFY(!dbp::isDataDBOpen());
        // dataDB() still gives an object after a failed switch, so its own state is checked
        // besides the one dbp reports.
        QVERIFY(!dbp::dataDB()->isOpen());
        QCOMPARE(prompter.count(QStringLiteral("password")), 2);
        QCOMPARE(prompter.count(QStringLiteral("message")), 0);
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
    }

    // The cached password is tried, never trusted: one that does not fit
    // the database being opened leads to the prompt, and the prompt given
    // up opens nothing.
    void cachedPasswordThatDoesNotFit_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("another database") << "another database";
        QTest::newRow("a copy with another password") << "copy";
        QTest::newRow("the password changed since") << "changed";
    }
    void cachedPasswordThatDoesNotFit()
    {
        QFETCH(QString, shape);
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("alpha"), QStringLiteral("one"), QString()));
        QVERIFY(dbp::createDB(QStringLiteral("beta"), QStringLiteral("two"), QString()));
        // Closing with false empties the cache, so the switch to alpha has to ask and its answer
        // is the only password cached afterwards.
        dbp::closeDataDB(false);
        prompter.answerText(QStringLiteral("one"));
        QVERIFY(dbp::switchToDB(QStringLiteral("alpha")));
        QCOMPARE(dbp::cachedPassword(), QStringLiteral("one"));
        QCOMPARE(prompter.count(QStringLiteral("password")), 1);

        // One cancel is queued for whichever branch runs. Each branch must use it up, which gives
        // two prompts in total with the one for alpha.
        prompter.answerText(QString());
        if (shape == QLatin1String("another database")) {
            // The cached "one" is tried against beta's "two" and fails.
            QVERIFY(!dbp::switchToDB(QStringLiteral("beta")));
            QVERIFY(!dbp::isDataDBOpen());
        } else if (shape == QLatin1String("copy")) {
            // A copy of the open database whose password was changed
            // elsewhere (the sync's remote copy).
            const QString copy = root.file(QStringLiteral("remote.n8d"));
            QVERIFY(QFile::copy(dbp::dbFilePath(), copy));
            VlmDB other;
            QVERIFY(other.open(QStringLiteral("remote-copy"), copy, false));
            // Changes the copy only; the data database keeps "one", and so does the cache.
            QVERIFY(DbConfig::setPassword(other.connection(), QStringLiteral("one"), QStringLiteral("uno"), QString(),
                                          false));
            QVERIFY(!DbConfig::askPassword(other.connection(), QStringLiteral("Remote DB login")));
            QCOMPARE(prompter.last().title, QStringLiteral("Remote DB login"));
            other.close();
        } else {
            // Changing the password through DbConfig does not update the cache, which still holds
            // "one" when the database is opened again.
            QVERIFY(DbConfig::setPassword(dbp::dataDB()->connection(), QStringLiteral("one"), QStringLiteral("uno"),
                                          QString(), false));
            // Closed with the cached password kept, opened again.
            dbp::closeDataDB(true);
            QCOMPARE(dbp::cachedPassword(), QStringLiteral("one"));
            QVERIFY(!dbp::switchToDB(QStringLiteral("alpha")));
            QVERIFY(!dbp::isDataDBOpen());
        }
        QCOMPARE(prompter.count(QStringLiteral("password")), 2);
        QCOMPARE(prompter.pendingAnswers(), 0);
        // Given up: no "Invalid Password" box, and the cache is the one
        // accepted last.
        QCOMPARE(prompter.count(QStringLiteral("message")), 0);
        QCOMPARE(dbp::cachedPassword(), QStringLiteral("one"));
    }

    // Rows that cannot all be written leave the database as it was: the
    // three rows go together or not at all.
    void failedWritesChangeNothing_data()
    {
        QTest::addColumn<bool>("hadPassword");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("lockHeld");
        // The trigger column is the middle part of a CREATE TRIGGER statement; an empty one means
        // that no trigger is made.
        QTest::newRow("first row refused") << false << "BEFORE INSERT ON vlm_config" << false;
        QTest::newRow("hint refused after the digest")
            << false << "BEFORE INSERT ON vlm_config WHEN new.name = 'db-pwd-hint'" << false;
        // With a password already set, the rows exist and are updated instead of inserted, so the
        // trigger has to watch UPDATE.
        QTest::newRow("change refused") << true << "BEFORE UPDATE ON vlm_config WHEN new.name = 'db-pwd-ROA'"
                                        << false;
        QTest::newRow("write lock held elsewhere") << true << QString() << true;
    }

    void failedWritesChangeNothing()
    {
        QFETCH(bool, hadPassword);
        QFETCH(QString, trigger);
        QFETCH(bool, lockHeld);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::ShortBusyTimeout timeout;
        PwdDb d;
        if (hadPassword)
            QVERIFY(DbConfig::setPassword(d.c(), QString(), QStringLiteral("old"), QStringLiteral("old hint"), false));
        // Made after the old password is stored, so that it cannot refuse that write, and before
        // the first dump, so that it is no difference between the dumps. RAISE(ABORT) undoes only
        // the failing statement, so rows written earlier in the transaction need a rollback.
        if (!trigger.isEmpty())
            QVERIFY(QSqlQuery(d.c()).exec(
                QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused by test'); END").arg(trigger)));
        const QString file = d.c().databaseName();
        const QStringList before = vlmtest::dumpFile(file);
        {
            // Taken for every row and released at once where the row does not ask for it. The
            // block ends the lock before the file is dumped again.
            vlmtest::HeldLock lock(file, vlmtest::HeldLock::Write);
            QCOMPARE(lock.isHeld(), true);
            if (!lockHeld)
                lock.release();
            vlmtest::MessageCapture log;
            // The old password given is the right one, so the failure comes from the writing and
            // not from the check before it.
            QVERIFY(!DbConfig::setPassword(d.c(), hadPassword ? QStringLiteral("old") : QString(),
                                           QStringLiteral("new"), QStringLiteral("new hint"), true));
            QVERIFY(log.contains(QStringLiteral("the password rows could not be written")));
            QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("new hint")));
        }
        QCOMPARE(vlmtest::dumpFile(file), before);
        // With a previous password, "old" must still open the database; without one, any text is
        // refused. Both cases equal hadPassword.
        QCOMPARE(DbConfig::checkPassword(d.c(), QStringLiteral("old")), hadPassword);
        QCOMPARE(DbConfig::hasPassword(d.c()), hadPassword);
        // The box for the failed statement comes later, through the event loop, so the test waits
        // for it.
        QTRY_VERIFY(prompter.count(QStringLiteral("detailed")) >= 1);
    }

    // A database made with a password whose rows cannot be written is not
    // left open without one: the user is told, the new folder goes.
    void createWithAPasswordThatCannotBeStored()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        // Between the open and the password: the window is attached then.
        struct RefusingWindow : lt::WindowLog {
            // createDB() calls this with the database open and the password rows not yet written,
            // the only moment at which the trigger can make just those rows fail.
            void attachGui() override
            {
                lt::WindowLog::attachGui();
                QSqlQuery(dbp::dataDB()->connection())
                    .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON vlm_config BEGIN "
                                         "SELECT RAISE(ABORT, 'refused by test'); END"));
            }
        } window;
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::createDB(QStringLiteral("secure"), QStringLiteral("s3cret"), QStringLiteral("hint")));
        QVERIFY(!dbp::isDataDBOpen());
        // The folder must go too, or a database without the requested password would remain on
        // disk under that name.
        QVERIFY(!QDir(root.file(QStringLiteral("dbs/secure"))).exists());
        QCOMPARE(prompter.count(QStringLiteral("error")), 1);
        // The failed statement's own box follows, once the unit has ended.
        QTRY_COMPARE(prompter.last().kind, QStringLiteral("detailed"));
        // Read after the wait above, when the delayed box is the last entry and the error box of
        // createDB() the one before it.
        const auto& asked = prompter.asked();
        QCOMPARE(asked.at(asked.size() - 2).text, QStringLiteral("The password of the new database 'secure' could not be "
                                                                 "stored; the database was not created."));
        // The abandoned database goes through an orderly close: the final save while it is still
        // open, the detach once it is closed.
        QCOMPARE(window.calls, (QStringList{"attach:open", "final-save:open", "detach:closed"}));
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
        // The name is free again.
        QVERIFY(dbp::createDB(QStringLiteral("secure"), QString(), QString()));
    }

    // Unreadable password rows are no missing password: the database stays
    // closed, and opens again through the prompt once they can be read.
    void unreadableSettingsKeepTheDatabaseClosed()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("secure"), QStringLiteral("s3cret"), QString()));
        // Closed and forgotten, so the next switch has to read the password rows from the file.
        dbp::closeDataDB(false);
        const QString file = root.file(QStringLiteral("dbs/secure/v6-velmora.n8d"));
        {
            vlmtest::DamagedTable damage(file, QStringLiteral("vlm_config"));
            QVERIFY(damage.isDamaged());
            // Read after the damage is done, so the later comparison shows that the refused open
            // itself wrote nothing to the file.
            const QByteArray before = vlmtest::fileBytes(file);
            vlmtest::MessageCapture log;
            dbp::switchToDB(QStringLiteral("secure"));
            QVERIFY(!dbp::isDataDBOpen());
            QVERIFY(!dbp::dataDB()->isOpen());
            // Asking would be pointless, as no entry could be checked against rows that cannot be
            // read.
            QCOMPARE(prompter.count(QStringLiteral("password")), 0);
            const QString text =
                QStringLiteral("The password settings of '%1' cannot be read; the database is not opened.").arg(file);
            QCOMPARE(prompter.last().kind, QStringLiteral("error"));
            QCOMPARE(prompter.last().text, text);
            QVERIFY(log.contains(text));
            QCOMPARE(vlmtest::fileBytes(file), before);
            {
                VlmDB other;
                // Opened directly through VlmDB, which does not ask for a password, to see how
                // DbConfig itself answers on unreadable rows.
                QVERIFY(other.open(QStringLiteral("unreadable-pwd"), file, false));
                // When in doubt the answer is "has a password". False would let callers treat the
                // database as open to all, and even the right password is refused until the rows
                // can be read.
                QVERIFY(DbConfig::hasPassword(other.connection()));
                QVERIFY(!DbConfig::checkPassword(other.connection(), QString()));
                QVERIFY(!DbConfig::checkPassword(other.connection(), QStringLiteral("s3cret")));
                // Closed before the outer block ends, so that this connection does not hold the
                // file when the damage is taken back.
                other.close();
            }
        }
        prompter.answerText(QStringLiteral("s3cret"));
        QVERIFY(dbp::switchToDB(QStringLiteral("secure")));
        QCOMPARE(prompter.count(QStringLiteral("password")), 1);
        QVERIFY(dbp::isDataDBOpen());
    }

private:
    // The number of live counted objects taken by init() and compared by cleanup(), so each run is
    // measured against its own start.
    int m_startObjects = 0;
};

// Supplies main() and runs the slots. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(TestPassword)
#include "tst_password.moc"
