// A test run again in a child of its program, and the environment of a child on a private
// accessibility bus.
#include "Support/App/ChildTest.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

namespace vividra {

bool test::runTestInChild(const QString& test, const QProcessEnvironment& environment,
                          std::chrono::milliseconds limit) {
    // `/proc/self/exe` reruns this same program; the filter limits the child to one test, and its
    // output is forwarded to this process's own.
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=") + test});
    // On timeout the child is killed and waited for, so no process outlives the call, and the test
    // counts as failed.
    if (!child.waitForFinished(static_cast<int>(limit.count()))) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    // A crash fails the run even if the exit code happens to be 0.
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

std::optional<QProcessEnvironment> test::accessibilityBusEnvironment(const PrivateBus& session) {
    {
        // Asking the bus launcher for its address starts the accessibility bus.
        const QString name = QStringLiteral("accessibility-test-session");
        // A named connection on the private session, disconnected by the same name before
        // returning so the next call can reuse the name.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session.address()), name);
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        QDBusConnection::disconnectFromBus(name);
        // Any reply other than a method return means the accessibility bus did not start.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            ADD_FAILURE() << "no accessibility bus: " << reply.errorMessage().toStdString();
            return std::nullopt;
        }
    }
    return accessibilitySessionEnvironment(session);
}

QProcessEnvironment test::accessibilitySessionEnvironment(const PrivateBus& session) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child joins the private session instead of the inherited one.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(session.address()));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Without an inherited AT-SPI address, the child finds the accessibility bus through the
    // session bus.
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    return environment;
}

}  // namespace vividra
