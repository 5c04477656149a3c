/*
 * Feeds number strings to SimScript::parse and checks what comes back: the script fields of an
 * accepted string, or the exact error text of a rejected one. Qt Test runs valid() and malformed()
 * once for each row of the _data slot with the matching name, and every row starts from a fresh
 * SimScript. Valid rows compare five fields, so a changed default shows up as well.
 */
#include "simscript.h"

#include <QtTest>

class TestSimScript : public QObject
{
    Q_OBJECT
private slots:
    void valid_data();
    void valid();
    void malformed_data();
    void malformed();
};

using Outcome = SimScript::Outcome;
// QFETCH and the test table store this type in a QVariant, which needs the declaration; the macro
// belongs outside any namespace.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(QList<SimKey>)

void TestSimScript::valid_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<double>("answerAfter");
    // 0 means no busy attempt, 2 the first two, -1 every one. A bare "busy" gives -1 with
    // Outcome::Busy, while "busy=2;answer=0.5" gives 2 and keeps Outcome::Answer.
    QTest::addColumn<int>("busyAttempts");
    QTest::addColumn<QList<SimKey>>("keys");
    // -1.0 marks a script without a hangup item.
    QTest::addColumn<double>("hangupAfter");

    QTest::newRow("plain number answers after a second") << "03-1234-5678" << Outcome::Answer << 1.0 << 0 << QList<SimKey>{} << -1.0;
    QTest::newRow("full script, keys sorted by time")
        << "sim:answer=1.5;keys=1@3,#@8.5,9@8;hangup=10" << Outcome::Answer << 1.5 << 0
        << QList<SimKey>{{u'1', 3}, {u'9', 8}, {u'#', 8.5}} << 10.0;
    QTest::newRow("blanks, case, empty items") << " SIM: Answer = 2 ; ; keys=a@1 " << Outcome::Answer << 2.0 << 0
                                               << QList<SimKey>{{u'A', 1}} << -1.0;
    QTest::newRow("busy on every attempt") << "sim:busy" << Outcome::Busy << 1.0 << -1 << QList<SimKey>{} << -1.0;
    QTest::newRow("busy first, then answer") << "sim:busy=2;answer=0.5" << Outcome::Answer << 0.5 << 2 << QList<SimKey>{} << -1.0;
    QTest::newRow("refuse") << "sim:refuse" << Outcome::Refuse << 1.0 << 0 << QList<SimKey>{} << -1.0;
    QTest::newRow("no answer") << "sim:noanswer" << Outcome::NoAnswer << 1.0 << 0 << QList<SimKey>{} << -1.0;
}

void TestSimScript::valid()
{
    QFETCH(QString, number);
    QFETCH(Outcome, outcome);
    QFETCH(double, answerAfter);
    QFETCH(int, busyAttempts);
    QFETCH(QList<SimKey>, keys);
    QFETCH(double, hangupAfter);
    SimScript script;
    QString error;
    // On failure the parser's own reason is printed with the test result.
    QVERIFY2(SimScript::parse(number, script, error), qPrintable(error));
    QCOMPARE(script.outcome, outcome);
    QCOMPARE(script.answerAfter, answerAfter);
    QCOMPARE(script.busyAttempts, busyAttempts);
    QCOMPARE(script.keys, keys);
    QCOMPARE(script.hangupAfter, hangupAfter);
}

void TestSimScript::malformed_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty number") << "  " << "empty number";
    QTest::newRow("unknown item") << "sim:answer=1;ring" << "unknown item 'ring'";
    QTest::newRow("twice") << "sim:answer=1;answer=2" << "'answer' is given twice";
    QTest::newRow("negative seconds") << "sim:answer=-1" << "'answer=-1': seconds expected";
    QTest::newRow("not a number") << "sim:hangup=soon" << "'hangup=soon': seconds expected";
    QTest::newRow("infinite") << "sim:answer=inf" << "'answer=inf': seconds expected";
    QTest::newRow("bad key") << "sim:keys=x@1" << "'keys=x@1': key@seconds with a key of 0-9, *, #, A-D expected";
    QTest::newRow("key without time") << "sim:keys=1" << "'keys=1': key@seconds with a key of 0-9, *, #, A-D expected";
    QTest::newRow("busy count zero") << "sim:busy=0" << "'busy=0': a number of attempts from 1 to 99 expected";
    QTest::newRow("two outcomes") << "sim:refuse;noanswer" << "more than one of answer, busy, refuse, noanswer";
    QTest::newRow("keys without answer") << "sim:refuse;keys=1@1" << "keys and hangup need a callee that answers";
    // The reason goes into the job's log: one readable line of bounded length.
    QTest::newRow("control characters shown as escapes") << "sim:answer=1;\x01ring\x07" << "unknown item '\\x01ring\\x07'";
    // The quoted part is cut at 40 characters: "keys=" takes 5, which leaves 35 of the 1048576
    // ones before the dots.
    QTest::newRow("a 1 MB number quoted in part")
        << "sim:keys=" + QString(1 << 20, u'1')
        << "'keys=" + QString(35, u'1') + "...': key@seconds with a key of 0-9, *, #, A-D expected";
    // Each control character is shown as four characters, so 10 of the 30 fill the limit of 40.
    QTest::newRow("escapes count towards the cut")
        << "sim:" + QString(30, u'\x02') << "unknown item '\\x02\\x02\\x02\\x02\\x02\\x02\\x02\\x02\\x02\\x02...'";
}

void TestSimScript::malformed()
{
    QFETCH(QString, number);
    QFETCH(QString, error);
    SimScript script;
    QString actual;
    QVERIFY(!SimScript::parse(number, script, actual));
    QCOMPARE(actual, error);
}

QTEST_GUILESS_MAIN(TestSimScript)
#include "tst_simscript.moc"
