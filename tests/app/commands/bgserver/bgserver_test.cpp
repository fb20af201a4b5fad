/*
 * Runs bgserver_child with a chosen standard input and checks what it prints. RunWithInput writes
 * the whole input, closes it, waits for the child to end and lets Parse sort the output into a
 * ChildRun. Tests that need the input still open, or the null device, drive QProcess themselves.
 * Commands and their order come from the RUN lines, times from the CMD lines, and refusals from
 * standard error.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "commands/BGServer.h"

namespace {

struct ChildRun {
    // Stays -1 when the child crashed.
    int exitCode = -1;
    QStringList run;            // words that reached the main thread, in order
    std::vector<long long> at;  // emission times of the reader, in ms
    QString out, err;
};

QString ChildPath()
{
    return QString(ORV_TEST_BIN_DIR) + "/bgserver_child";
}

ChildRun Parse(QProcess& p)
{
    ChildRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // "CMD b 105" yields 105. The child's " (wrong thread)" suffix stays in the word, so comparing
    // the run list also checks the thread.
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("RUN "))
            r.run.append(line.mid(4));
        else if (line.startsWith("CMD "))
            r.at.push_back(line.section(' ', -1).toLongLong());
    }
    return r;
}

ChildRun RunWithInput(const QByteArray& input)
{
    QProcess p;
    p.start(ChildPath(), {"read"});
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    // Without the end of input the reader would go on waiting and a child not told to exit would
    // never finish.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return Parse(p);
}

}  // namespace

TEST(BGServer, EachWordIsOneCommandAtMostEvery100ms)
{
    const ChildRun r = RunWithInput("a b\n\n  c");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.run, (QStringList{"a", "b", "c"}));
    ASSERT_EQ(r.at.size(), 3u);
    // Both times are cut to whole milliseconds from the same start, so a true gap of 100 ms never
    // shows as 99.
    EXPECT_GE(r.at[1] - r.at[0], 100);
    EXPECT_GE(r.at[2] - r.at[1], 100);
    EXPECT_FALSE(r.err.contains("Sanitizer")) << r.err.toStdString();
}

TEST(BGServer, ExitThenEndOfInput)
{
    const ChildRun r = RunWithInput("exit\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.run, (QStringList{"exit"}));
}

TEST(BGServer, WordsAreDecodedAsUtf8)
{
    const ChildRun r = RunWithInput("h\xc3\xa9llo");
    EXPECT_EQ(r.run, (QStringList{QString::fromUtf8("h\xc3\xa9llo")}));
}

TEST(BGServer, ClosedOrEmptyInputYieldsNothing)
{
    EXPECT_TRUE(RunWithInput("").run.isEmpty());
    EXPECT_TRUE(RunWithInput(" \n\t\n").run.isEmpty());
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(ChildPath(), {"read"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const ChildRun r = Parse(p);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.run.isEmpty());
}

TEST(BGServer, ReleaseDoesNotWaitForABlockedReaderAndLaterWordsAreDropped)
{
    QProcess p;
    p.start(ChildPath(), {"release"});
    ASSERT_TRUE(p.waitForStarted());
    p.write("go\n");
    // The release returns while the reader waits on the still open input.
    QByteArray out;
    // Output may arrive in pieces. The write channel is still open here, so seeing RELEASED proves
    // that the release did not wait for the reader.
    while (!out.contains("RELEASED") && p.waitForReadyRead(60000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("RELEASED")) << out.toStdString();
    p.write("late\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    // The part read before the release is joined on, since "RUN go" is in it; "late" must be in
    // neither a CMD nor a RUN line.
    const QString rest = QString::fromUtf8(out + p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(rest.contains("RUN go"));
    EXPECT_FALSE(rest.contains("late")) << rest.toStdString();
    EXPECT_FALSE(err.contains("Sanitizer")) << err.toStdString();
}

TEST(BGServer, WordsPastTheBoundAreRefusedWithALineAndTheNextWordsRun)
{
    const QByteArray atBound(int(BGServer::kMaxLineBytes), 'a');
    const QByteArray past(int(BGServer::kMaxLineBytes) + 1, 'b');
    const QByteArray huge(5 << 20, 'c');
    const ChildRun r = RunWithInput("first " + atBound + " " + past + "\n" + huge + " exit");
    EXPECT_EQ(r.exitCode, 0) << r.err.left(2000).toStdString();
    EXPECT_EQ(r.run, (QStringList{"first", QString::fromLatin1(atBound), "exit"}));
    // arg() fills the lowest marker left: the bound takes %1 here, and tail.arg(size) below then
    // fills %2.
    const QString tail =
        QString(": the line holds %2 bytes, more than the %1 a command line may hold").arg(BGServer::kMaxLineBytes);
    QStringList refused;
    for (const QString& line : r.err.split('\n'))
        if (line.startsWith("Command refused: "))
            refused << line;
    // A refusal quotes the first 40 characters of the word, and refusals come in input order.
    EXPECT_EQ(refused, (QStringList{"Command refused: " + QString(40, 'b') + "..." + tail.arg(past.size()),
                                    "Command refused: " + QString(40, 'c') + "..." + tail.arg(huge.size())}));
}
