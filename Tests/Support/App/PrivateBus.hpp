#pragma once
// A dbus-daemon of one test alone, stopped with it: tests connect to its address in place
// of the system or session bus.

#include <QProcess>
#include <QString>

#include <stdexcept>

namespace vividra::test {

class PrivateBus {
public:
    PrivateBus() {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!daemon_.waitForStarted(10'000)) throw std::runtime_error("dbus-daemon did not start");
        while (address_.isEmpty() && daemon_.waitForReadyRead(10'000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty()) throw std::runtime_error("dbus-daemon printed no address");
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5'000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

}  // namespace vividra::test
