// The one check of what a job may call: what passes, what the SIP stack gets
// of it, and why the rest is refused.
#include "error.h"
#include "numbercheck.h"

#include <QtTest>

// Checks number parsing and text escaping with tables of inputs. Accepted and refused numbers
// share one table, and the outcome of the parse decides whether a row's second column is compared
// as the normalised number or searched for in the refusal reason. A list check then builds on the
// same refusals, and the last tests cover the helpers that make control characters visible or
// remove them.
class TestNumberCheck : public QObject
{
    Q_OBJECT
private slots:
    void numbers_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("result"); // the number's text, or a part of the reason it is refused

        QTest::newRow("telephone") << "03-1234-5678" << "03-1234-5678";
        // Only the outer blanks go; the blanks and brackets inside the number are kept as typed.
        QTest::newRow("international with blanks") << " +81 (3) 1234 5678 " << "+81 (3) 1234 5678";
        QTest::newRow("full-width") << "０３－１２３４＃" << "０３－１２３４＃";
        QTest::newRow("service code") << "*31#" << "*31#";
        QTest::newRow("simulated") << "sim:answer=1;keys=1@3" << "sim:answer=1;keys=1@3";
        QTest::newRow("sip") << "sip:100@127.0.0.1" << "sip:100@127.0.0.1";
        // Scheme, host, parameter names and their values all come back in lower case.
        QTest::newRow("sips with port, parameters, upper case") << "SIPS:alarm@PBX.example.org:5061;Transport=TLS;user=phone"
                                                              << "sips:alarm@pbx.example.org:5061;transport=tls;user=phone";
        QTest::newRow("IPv6 host") << "sip:100@[::1]:5062" << "sip:100@[::1]:5062";
        // %41 is a plain "A" and is decoded, keeping its case, while %20 is a blank and has to
        // stay encoded.
        QTest::newRow("encoded user re-encoded one way") << "sip:%41lice%20x@h" << "sip:Alice%20x@h";
        // Decoding %40 would put a second @ in the address and blur where the user ends and the
        // host begins.
        QTest::newRow("encoded @ stays encoded") << "sip:a%40b@h" << "sip:a%40b@h";

        QTest::newRow("empty") << "  " << "it is empty";
        QTest::newRow("letters") << "alice" << "a telephone number holds digits";
        QTest::newRow("separators only") << "--" << "it has no digit";
        QTest::newRow("line break in a number") << "0312\n345" << "a telephone number holds digits";
        QTest::newRow("other scheme") << "tel:+8131234" << "a telephone number holds digits";
        // The %0D%0A here decodes to a line break, which could begin a header line of its own in a
        // SIP message.
        QTest::newRow("URI headers") << "sip:x@host?Subject=a%0D%0AX-Injected:%20b&P-Asserted-Identity=sip:boss@corp"
                                     << "URI headers ('?…') are not allowed";
        QTest::newRow("other parameter") << "sip:x@host;maddr=192.0.2.1" << "the parameter 'maddr' is not allowed";
        QTest::newRow("transport unknown") << "sip:x@host;transport=sctp" << "transport=sctp is not allowed";
        // The two values differ, yet neither wins: a repeated name is itself the reason for
        // refusal.
        QTest::newRow("parameter twice") << "sip:x@host;user=ip;user=phone" << "given twice";
        QTest::newRow("encoded line break in the user") << "sip:a%0D%0Ab@host" << "encoded control character (%0D)";
        QTest::newRow("encoded NUL") << "sip:a%00@host" << "encoded control character (%00)";
        // C2 85 is the UTF-8 form of U+0085. Neither byte is below 0x20, so a test for low byte
        // values alone would miss it.
        QTest::newRow("encoded C1 control as UTF-8") << "sip:a%C2%85@host" << "encoded control character";
        QTest::newRow("broken escape") << "sip:a%4@host" << "not followed by two hex digits";
        QTest::newRow("password") << "sip:a:secret@host" << "password";
        QTest::newRow("user parameter") << "sip:a;x=y@host" << "parameters in the user part";
        QTest::newRow("no user") << "sip:host" << "needs a user";
        QTest::newRow("blank inside") << "sip:a b@host" << "printable ASCII without blanks";
        QTest::newRow("host with an underscore") << "sip:a@ho_st" << "is not a host[:port]";
        QTest::newRow("port 0") << "sip:a@host:0" << "port 0 is out of range";
        QTest::newRow("port too large") << "sip:a@host:70000" << "port 70000 is out of range";
        // The \a is the bell character (0x07), followed by the plain text "frob".
        QTest::newRow("script with a control character") << "sim:answer=1;\afrob" << "control character";
    }
    // Runs once per row of numbers_data().
    void numbers()
    {
        QFETCH(QString, given);
        QFETCH(QString, result);
        QString why;
        const std::optional<NumberCheck::Number> n = NumberCheck::parse(given, &why);
        if (n) {
            QVERIFY2(why.isEmpty(), qPrintable(why));
            QCOMPARE(n->text, result);
            // What was rebuilt reads back as itself.
            QCOMPARE(NumberCheck::parse(n->text)->text, result);
        } else {
            QVERIFY2(why.contains(result), qPrintable(why));
            // The reason quotes the number with its controls escaped: it goes into logs.
            for (const QChar c : why)
                QVERIFY2(c.unicode() >= 0x20, qPrintable(why));
        }
    }

    void listNamesItsFirstRefusal()
    {
        QCOMPARE(NumberCheck::problemOf({"0311112222", "sip:100@h"}), QString());
        const QString why = NumberCheck::problemOf({"0311112222", "sip:x@h?To=y", "alice"});
        // "alice" would be refused too, but the reason opens with the earlier entry.
        QVERIFY2(why.startsWith("\"sip:x@h?To=y\" is not a number"), qPrintable(why));
    }

    void escapedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "ディスク db1" << "ディスク db1";
        QTest::newRow("forged log line") << "k\n2027-01-04 quorlin: job stopped" << "k\\n2027-01-04 quorlin: job stopped";
        QTest::newRow("controls") << "a\r\t\x1b[31m\x7f" << "a\\r\\t\\x1b[31m\\x7f";
        // Doubling the backslash keeps a typed backslash and "n" distinct from an escaped line
        // break.
        QTest::newRow("backslash stays readable") << "a\\nb" << "a\\\\nb";
        QTest::newRow("unicode separators") << QString("a") + QChar(0x2028) + QChar(0x85) << "a\\u2028\\x85";
    }
    void escapedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        // The leading :: is needed because this test method hides the free function of the same
        // name.
        QCOMPARE(::escapedText(text), escaped);
        QCOMPARE(quotedText(text), u'"' + escaped + u'"');
    }

    void controlsAreStripped()
    {
        // Only the escape character itself is removed, so the printable "[2J" after it remains.
        QCOMPARE(withoutControls(QStringLiteral("サーバー\r\n室\x1b[2J") + QChar(0x2028)), QStringLiteral("サーバー室[2J"));
    }
};

QTEST_APPLESS_MAIN(TestNumberCheck)
#include "tst_numbercheck.moc"
