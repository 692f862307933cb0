#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The running program's own path, also after its file was replaced or
// removed while it runs (a package upgrade does that).
class TestModulePath : public QObject
{
    Q_OBJECT
private slots:
    void pathOfTheRunningProgram_data();
    void pathOfTheRunningProgram();
};

void TestModulePath::pathOfTheRunningProgram_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("untouched") << "none";
    QTest::newRow("replaced by a new file") << "replace";
    QTest::newRow("removed") << "remove";
}

void TestModulePath::pathOfTheRunningProgram()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("probe"));
    QVERIFY(QFile::copy(QStringLiteral(MODULE_PROBE), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));

    QProcess probe;
    probe.start(program, {});
    QVERIFY(probe.waitForStarted());
    if (change == QLatin1String("replace")) {
        const QString fresh = dir.filePath(QStringLiteral("probe.new"));
        QVERIFY(QFile::copy(QStringLiteral(MODULE_PROBE), fresh));
        // Over the running file in one step, as a package manager installs.
        QCOMPARE(
            ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(program).constData()),
            0);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(program));
    }
    probe.write("\n");
    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished());
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()), program);
}

QTEST_GUILESS_MAIN(TestModulePath)
#include "tst_modulepath.moc"
