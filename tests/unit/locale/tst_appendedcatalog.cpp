/*
 * Runs a real program that carries appended catalogs and checks which language it answers in. Each
 * row of language() copies the probe into a fresh folder, may put a French catalog on disk beside
 * it, starts it with a controlled set of locale variables and compares the printed lines. The
 * first test checks the built probe itself: without a single, filled-in marker the language rows
 * would have no appended catalog to find.
 */
#include "locale/catalogtable.h"
#include "mofixture.h"
#include "tests/support/testenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// The last text differs from the first in case only. It has no French translation and must come
// back unchanged, which shows that the lookup heeds case.
const QStringList Texts{QStringLiteral("Update"), QStringLiteral("A new version is available: "),
                        QStringLiteral("update")};

// The probe program, copied into a folder of its own, so that a "locale"
// folder can be put beside it.
struct ProbeCopy
{
    // The order of the members matters: exe is built from dir, and ok from exe.
    QTemporaryDir dir;
    QString exe = dir.filePath(QStringLiteral("probe"));
    bool ok = QFile::copy(builtProgram(QStringLiteral("kwlocaleprobe")), exe);

    QStringList run(const QProcessEnvironment &env) const
    {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(exe, Texts);
        // A failed run gives one line with the error output, so the comparison in language() fails
        // and shows the cause.
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            return {QStringLiteral("failed: ") + QString::fromUtf8(probe.readAllStandardError())};
        // Skipping empty parts drops the piece behind the last line end; an empty translation
        // would vanish as well.
        return QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
};

// A null text leaves the variable unset, an empty one sets it to nothing. The rows use both:
// QString() and "".
QProcessEnvironment environment(const QString &lang, const QString &lcAll)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Cleared first, so that the locale of the machine running the test cannot decide the result.
    for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    // The probe creates a QApplication, which would otherwise need a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!lang.isNull())
        env.insert(QStringLiteral("LANG"), lang);
    if (!lcAll.isNull())
        env.insert(QStringLiteral("LC_ALL"), lcAll);
    return env;
}

} // namespace

class TestAppendedCatalog : public QObject
{
    Q_OBJECT

private slots:
    void markerOnceAndPatched();
    void language_data();
    void language();
};

void TestAppendedCatalog::markerOnceAndPatched()
{
    const QByteArray probe = readFile(builtProgram(QStringLiteral("kwlocaleprobe")));
    const QByteArray marker = kw::locale::MarkerText();
    const qsizetype at = probe.indexOf(marker);
    QVERIFY(at > 0);
    QCOMPARE(probe.indexOf(marker, at + 1), -1);
    // The table offset stands 36 bytes behind the start of the marker. It is zero until catalogs
    // are appended.
    QVERIFY(qFromLittleEndian<qint64>(probe.constData() + at + 36) > 0);
}

void TestAppendedCatalog::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<bool>("frOnDisk");
    QTest::addColumn<QStringList>("output");

    const QStringList english = Texts;
    const QStringList french{QStringLiteral("Mettre à jour"),
                             QStringLiteral("Une nouvelle version est disponible\u00a0:"),
                             QStringLiteral("update")};
    // The catalog on disk knows "Update" alone. The other two texts stay English, so the appended
    // French catalog does not fill its gaps.
    const QStringList disk{QStringLiteral("Disque"), Texts[1], Texts[2]};

    QTest::newRow("fr_FR.UTF-8") << "fr_FR.UTF-8" << QString() << false << french;
    // With both present the appended fr_FR catalog wins; "Disque" would show that the one on disk
    // was taken.
    QTest::newRow("fr_FR.UTF-8, fr on disk") << "fr_FR.UTF-8" << QString() << true << french;
    QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << QString() << true << english;
    // The appended fr_FR catalog does not serve another country's French; fr_BE falls back only to
    // a plain fr catalog, which the next row supplies.
    QTest::newRow("fr_BE") << "fr_BE" << QString() << false << english;
    QTest::newRow("fr_BE, fr on disk") << "fr_BE" << QString() << true << disk;
    QTest::newRow("fr") << "fr" << QString() << false << english;
    QTest::newRow("fr, fr on disk") << "fr" << QString() << true << disk;
    QTest::newRow("no LANG, French locale") << QString() << "fr_FR.UTF-8" << false << french;
    QTest::newRow("empty LANG, Canadian locale") << ""
                                                 << "fr_CA.UTF-8" << false << english;
}

void TestAppendedCatalog::language()
{
    QFETCH(QString, lang);
    QFETCH(QString, lcAll);
    QFETCH(bool, frOnDisk);
    QFETCH(QStringList, output);

    ProbeCopy probe;
    QVERIFY(probe.ok);
    if (frOnDisk)
        QVERIFY(writeFile(probe.dir.filePath(QStringLiteral("locale/fr/LC_MESSAGES/default.mo")),
                          compilePo(poText("text/plain; charset=UTF-8", {{"Update", "Disque"}}))));
    QCOMPARE(probe.run(environment(lang, lcAll)), output);
}

QTEST_GUILESS_MAIN(TestAppendedCatalog)
#include "tst_appendedcatalog.moc"
